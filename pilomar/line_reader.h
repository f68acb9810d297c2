// lineReader: the lines of an input stream, read a block at a time.
//
// A block is read into one reused buffer and each line is found in it, so
// a line costs one scan and no copy. From a stream that decodes ahead
// (iprefetchstream) the reader takes the decoded blocks themselves and
// reads in them; only a line that a block's end cuts is put together in a
// buffer of its own. nextFields finds a short line's two
// tabs and its end in one look at 32 bytes, with a line feed kept just
// behind the data so the look needs no bounds test. The reader also
// keeps the state that std::getline would have left on the stream after
// each line: eofbit for a last line without a line feed, eofbit and
// failbit when no line was left, and badbit where the stream broke off in
// a read error. A line longer than maxLineLength, or a text that starts
// with the gzip magic (compressed data under a plain name) or with that of
// bzip2, xz or zstd, ends the reading the same way, with badbit and the
// reason in fault(): memory stays bounded and binary data is never taken
// for a table.
#ifndef PILOMAR_LINE_READER_H
#define PILOMAR_LINE_READER_H

#include "other_compressors.h"
#include "short_bytes.h"

#include <cstdint>
#include <cstring>
#include <istream>
#include <string_view>
#include <vector>

class prefetchstreambuf;

// The tab-separated fields of line when there are exactly three, as
// views into line; false for any other count. What tokenize and the
// three-field rule give together, without building a string per field.
bool splitThreeFields(std::string_view line, std::string_view (&fields)[3]);

// Asks for the 32 bytes a reader looks at from line, where its next line
// starts, and the 64 after them, where a line starts a few lines on: for a
// walk over thousands of inputs, whose lines no cache keeps from one step
// to the next. Inlined always: the compiler takes a call of a function
// that only reads memory for one without effect, and drops it.
HOT_INLINE void prefetchLines(const char* line) {
    __builtin_prefetch(line);
    __builtin_prefetch(line + 31);
    __builtin_prefetch(line + 95);
}

class alignas(64) lineReader {
public:
    // otherData: compressor() tells whose.
    enum lineFault { noFault, lineTooLong, gzipData, otherData };
    static const size_t maxLineLength = size_t(16) << 20;  // 16 MiB

    // anyText: a text that starts with a compressor's magic is read as lines too.
    enum firstBytes { refuseGzip, anyText };
    explicit lineReader(std::istream& in, firstBytes check = refuseGzip);
    ~lineReader();
    lineReader(const lineReader&) = delete;
    lineReader& operator=(const lineReader&) = delete;

    // The next line without its line feed, valid until the next call; an
    // empty view with failbit set in state() when nothing was left.
    std::string_view next() {
        std::string_view line;
        if (takeLine(line)) {
            ++lines;
            return line;
        }
        return nextFromRefill();
    }

    // The next line split as splitThreeFields(next(), fields) splits it.
    // Nearly every line is shorter than 32 bytes and whole in the block:
    // one look at 32 bytes finds its tabs and its end. Any other line (a
    // long one, one cut by the block's end) takes the general way. Once
    // the reader has ended, whatever ended it, it gives no more fields.
    HOT_INLINE bool nextFields(std::string_view (&fields)[3]) {
        const char* const line = data + begin;
        const std::uint32_t ends = match32(line, '\n');
        // The line feed behind the data is no line end: an empty buffer
        // takes the general way at once.
        if (ends == 0 || line + __builtin_ctz(ends) == data + end) return splitNext(fields);
        const unsigned length = static_cast<unsigned>(__builtin_ctz(ends));
        const std::uint32_t tabs = match32(line, '\t') & ((std::uint32_t(1) << length) - 1);
        const std::uint32_t later = tabs & (tabs - 1);  // all but the first tab
        begin += length + 1;
        ++lines;
        if (tabs == 0 || later == 0 || (later & (later - 1)) != 0) return false;
        const unsigned tab1 = static_cast<unsigned>(__builtin_ctz(tabs));
        const unsigned tab2 = static_cast<unsigned>(__builtin_ctz(later));
        fields[0] = std::string_view(line, tab1);
        fields[1] = std::string_view(line + tab1 + 1, tab2 - tab1 - 1);
        fields[2] = std::string_view(line + tab2 + 1, length - tab2 - 1);
        return true;
    }

    // The unread part of the block, without a copy: n bytes from the
    // pointer, and the padding readable behind them.
    const char* unread(size_t& n) const {
        n = end - begin;
        return data + begin;
    }
    // Passes bytes of that part, count whole lines, as next() would have.
    void pass(size_t bytes, std::uint64_t count) {
        begin += bytes;
        lines += count;
    }

    std::ios::iostate state() const { return lineState; }
    lineFault fault() const { return why; }
    otherCompressor compressor() const { return foreign; }
    // Lines handed out so far; the last one is line lineCount().
    std::uint64_t lineCount() const { return lines; }

private:
    static const size_t padding = 32;  // the sentinel line feed and a scan's overrun
    // The buffer before the first read: no data, and the sentinel.
    static char noData[padding];

    // A whole line at the front of the unread part, when there is one.
    bool takeLine(std::string_view& line) {
        if (end == begin) return false;
        const char* from = data + begin;
        const void* lf = std::memchr(from, '\n', end - begin);
        if (lf == nullptr) return false;
        const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - from);
        begin += length + 1;
        line = std::string_view(from, length);
        return true;
    }

    std::string_view nextFromRefill();
    bool splitNext(std::string_view (&fields)[3]);
    bool refill();
    bool refillLent();
    bool lendNext();
    void carryOn(const char* from, size_t bytes);
    std::string_view stop(lineFault reason);

    // What nextFields touches comes first, so that it lies in the one
    // cache line the class is aligned to: with thousands of inputs a
    // step reads every reader, and a second line each would be a second
    // miss each.
    //
    // capacity bytes of data, then the padding: a pooled block (see
    // block_pool.h), or for a line longer than that, grown; reading lent
    // blocks, the block lent last or the carry. data[end] is always the
    // sentinel line feed.
    char* data = noData;
    size_t begin = 0;  // the unread part of block is [begin, end)
    size_t end = 0;
    std::uint64_t lines = 0;
    std::istream& in;
    char* pooled = nullptr;
    std::vector<char> grown;
    size_t capacity = 0;
    bool started;  // the first bytes have been looked at, or need no look
    std::ios::iostate lineState = std::ios::goodbit;
    lineFault why = noFault;
    otherCompressor foreign = otherCompressor::none;
    // Lent blocks: the stream that lends them, the block lent last and how
    // far into it the lines have been taken; grown is the carry then, and
    // data points to the block or to the carry.
    prefetchstreambuf* lender = nullptr;
    char* lent = nullptr;
    size_t lentTaken = 0;
    size_t lentLength = 0;
};

#endif
