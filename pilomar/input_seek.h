// Reading a plain regular input or a gzip input of small members (BGZF)
// from a chosen line, and the map that says where each of its chromosome
// blocks and positions lie.
//
// A plain table is read through pread from any byte offset, a BGZF table
// from any of its blocks (member_text.h), so many readers share one
// descriptor and each starts where its part of the genome does. One scan
// of the input finds its chromosome blocks, their first and last
// positions, and a mark every few thousand lines (the line's offset in
// the text, its position, and where a reader of it starts), so a reader
// can start close to any position. The scan accepts only what the walk
// would merge without a message: one block per chromosome, positions
// rising within it, every line of three fields and a position in range,
// for a summary every coverage a count, for gzip every member whole, checked and of at most 64 KiB of text;
// anything else leaves the map invalid. A region of an indexed BGZF table
// is mapped the same way from the first line its index finds.
#ifndef PILOMAR_INPUT_SEEK_H
#define PILOMAR_INPUT_SEEK_H

#include "pull_buffer.h"
#include "region.h"

#include <cstdint>
#include <ios>
#include <memory>
#include <string>
#include <vector>

// The bytes [begin, end) of descriptor fd as a read-only stream buffer.
class rangeBuffer : public pullBuffer {
public:
    rangeBuffer(int fd, std::uint64_t begin, std::uint64_t end) : fd(fd), at(begin), end(end) {}
    bool failed() const override { return broken; }

protected:
    std::streamsize pull(char* to, std::streamsize n) override;

private:
    int fd;
    std::uint64_t at;
    std::uint64_t end;
    bool broken = false;
};

struct positionMark {
    std::uint64_t offset;  // where a line starts in the text
    std::int64_t pos;      // that line's position
    // A reader of the line starts at this byte of the file, which is this
    // byte of the text: for a plain input the line's own offset, for gzip
    // the start of the member that holds the line's start.
    std::uint64_t source;
    std::uint64_t sourceText;
};

struct chromosomeBlock {
    std::string chr;
    std::uint64_t begin = 0, end = 0;  // its lines' bytes in the text
    std::int64_t first = 0, last = 0;  // its least and largest position
    std::vector<positionMark> marks;   // rising; the first is the block's first line
    // A region's first line as the index found it, with its line feed: it
    // comes before the text at begin, and the first mark stands for it.
    std::string lead;
    bool closes = false;  // the input ends with its last line: the walk closes it there
};

struct inputMap {
    bool valid = false;
    bool gzip = false;
    std::vector<chromosomeBlock> blocks;  // in file order
    // The reader's state after its last line, as the walk's close line tells it.
    bool good = false;
    bool eof = false;
};

// An input's scan cut into pieces of its text, so that threads can map
// one input at once, each piece with its own reader; the pieces' maps,
// joined, are the one a single scan gives, or none. A piece maps the lines
// that start after its first byte (the first piece, from its first) up to
// the one that holds the next piece's first byte. The pieces of a BGZF
// input start at members, where the text of each lies read off their
// headers (member_list.h): the piece before checks that the member it
// meets there is the one listed.
class inputScan {
public:
    // The regular file open on fd: a plain table, or with gzip a table of
    // gzip members of at most 64 KiB of text each. With counts, every
    // coverage must also be a count, as a summary reads it.
    inputScan(int fd, bool gzip, bool counts, int pieces = 1);
    // The walk of region r over the indexed BGZF table on fd, whose first
    // line at or after r's start is lead, the table's text following it
    // from the virtual offset after on. Reach, the virtual offset where the
    // index says the region's lines end, only sizes the pieces.
    inputScan(int fd, const std::string& lead, std::uint64_t after, std::uint64_t reach, const region& r,
              bool counts, int pieces = 1);
    inputScan(const inputScan&) = delete;
    inputScan& operator=(const inputScan&) = delete;

    std::size_t pieceCount() const { return pieces.size(); }
    // Maps piece k: different pieces on different threads at once.
    void scan(std::size_t k);
    // The input's map, once every piece has been scanned.
    inputMap map() const;

private:
    struct piece {
        std::uint64_t from = 0;        // its first byte in the text
        std::uint64_t member = 0;      // gzip: the member that holds it, its first byte in the file
        std::uint64_t memberText = 0;  // and in the text
        bool valid = false;
        std::uint64_t begin = 0, end = 0;  // its lines' bytes
        std::vector<chromosomeBlock> blocks;
        bool ended = false;    // the text ended in it
        bool stopped = false;  // a region's walk stops in it
        std::ios::iostate state = std::ios::goodbit;  // its reader's, when the text ended
        std::uint64_t textEnd = 0;                     // the text's length then
    };
    void addPiece(std::uint64_t from, std::uint64_t member, std::uint64_t memberText);

    int fd;
    bool gzip;
    bool counts;
    bool broken = false;
    std::uint64_t size = 0;  // of the file
    bool byRegion = false;
    region limits;
    std::string leadLine;
    std::vector<piece> pieces;
};

// The map of the whole input on fd in one piece (inputScan).
inputMap scanInput(int fd, bool gzip = false, bool counts = false);

// The map of a region in one piece (inputScan): one block, from the lead
// to the line the walk stops at (another chromosome's, the first past r's
// end, or the table's last), held to what scanInput holds a table to.
// Past the line it stops at, the text the walk's reader may still decode
// must decode cleanly.
inputMap scanRegion(int fd, const std::string& lead, std::uint64_t after, const region& r, bool counts = false);

// The mark from which a reader finds every line of block at or after pos.
const positionMark& markBefore(const chromosomeBlock& block, std::int64_t pos);

// The text of the input on fd mapped by map, from the line of mark to the
// end of block.
std::unique_ptr<pullBuffer> readFrom(int fd, const inputMap& map, const chromosomeBlock& block,
                                     const positionMark& mark);

#endif
