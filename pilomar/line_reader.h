// lineReader: the lines of an input stream, read a block at a time.
//
// A block is read into one reused buffer and memchr finds each line end in
// it, so a line costs one search and no copy. The reader also keeps the
// state that std::getline would have left on the stream after each line:
// eofbit for a last line without a line feed, eofbit and failbit when no
// line was left, and badbit where the stream broke off in a read error.
// A line longer than maxLineLength, or a text that starts with the gzip
// magic (compressed data under a plain name), ends the reading the same
// way, with badbit and the reason in fault(): memory stays bounded and
// binary data is never taken for a table.
#ifndef PILOMAR_LINE_READER_H
#define PILOMAR_LINE_READER_H

#include <cstring>
#include <istream>
#include <string_view>
#include <vector>

class lineReader {
public:
    enum lineFault { noFault, lineTooLong, gzipData };
    static const size_t maxLineLength = size_t(16) << 20;  // 16 MiB

    explicit lineReader(std::istream& in) : in(in) {}

    // The next line without its line feed, valid until the next call; an
    // empty view with failbit set in state() when nothing was left.
    std::string_view next() {
        std::string_view line;
        return takeLine(line) ? line : nextFromRefill();
    }

    std::ios::iostate state() const { return lineState; }
    lineFault fault() const { return why; }

private:
    // A whole line at the front of the unread part, when there is one.
    bool takeLine(std::string_view& line) {
        if (end == begin) return false;
        const char* from = block.data() + begin;
        const void* lf = std::memchr(from, '\n', end - begin);
        if (lf == nullptr) return false;
        const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - from);
        begin += length + 1;
        line = std::string_view(from, length);
        return true;
    }

    std::string_view nextFromRefill();
    bool refill();
    std::string_view stop(lineFault reason);

    std::istream& in;
    std::vector<char> block;
    size_t begin = 0;  // the unread part of block is [begin, end)
    size_t end = 0;
    bool started = false;  // the first bytes have been looked at
    std::ios::iostate lineState = std::ios::goodbit;
    lineFault why = noFault;
};

#endif
