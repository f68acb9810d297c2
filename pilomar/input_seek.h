// Reading a plain regular input from a chosen line, and the map that says
// where each of its chromosome blocks and positions lie.
//
// A plain table is read through pread from any byte offset, so many
// readers share one descriptor and each starts where its part of the
// genome does. One scan of the input finds its chromosome blocks, their
// first and last positions, and a mark every few thousand lines (byte
// offset and position), so a reader can start close to any position. The
// scan accepts only what the walk would merge without a message: one
// block per chromosome, positions rising within it, every line of three
// fields and a position in range; anything else leaves the map invalid.
#ifndef PILOMAR_INPUT_SEEK_H
#define PILOMAR_INPUT_SEEK_H

#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

// The bytes [begin, end) of descriptor fd as a read-only stream buffer.
class rangeBuffer : public std::streambuf {
public:
    rangeBuffer(int fd, std::uint64_t begin, std::uint64_t end) : fd(fd), at(begin), end(end) {}
    bool failed() const { return broken; }

protected:
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    int_type underflow() override;

private:
    int fd;
    std::uint64_t at;
    std::uint64_t end;
    bool broken = false;
    char one = 0;
};

struct positionMark {
    std::uint64_t offset;  // where a line starts
    std::int64_t pos;      // that line's position
};

struct chromosomeBlock {
    std::string chr;
    std::uint64_t begin = 0, end = 0;  // its lines' bytes
    std::int64_t first = 0, last = 0;  // its least and largest position
    std::vector<positionMark> marks;   // rising; the first is the block's first line
};

struct inputMap {
    bool valid = false;
    std::vector<chromosomeBlock> blocks;  // in file order
    // The reader's state after its last line, as the walk's close line tells it.
    bool good = false;
    bool eof = false;
};

// Scans the plain regular file open on fd.
inputMap scanInput(int fd);

// The byte offset from which a reader finds every line of block at or after pos.
std::uint64_t offsetBefore(const chromosomeBlock& block, std::int64_t pos);

#endif
