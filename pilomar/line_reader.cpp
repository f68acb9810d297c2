#include "line_reader.h"

#include "block_pool.h"
#include "prefetch_stream.h"

#include <algorithm>
#include <cstring>

namespace {
// Small enough that the blocks of many inputs stay in the core's cache
// while the merge walks through them side by side.
const size_t blockSize = 1 << 14;
}

char lineReader::noData[lineReader::padding] = {'\n'};  // only ever read

// The reader takes whole blocks, which a file stream reads straight into
// the block: its own buffer would only hold memory, and with thousands of
// inputs it would set each input's holder, and the reader in it, apart on
// pages of their own. A stream not yet opened is given none; any other
// stream buffer ignores the request.
lineReader::lineReader(std::istream& in, firstBytes check)
    : in(in), started(check == anyText), lender(dynamic_cast<prefetchstreambuf*>(in.rdbuf())) {
    static_assert(prefetchstreambuf::padding >= padding, "a lent block has the padding of our own");
    if (in.rdbuf()) in.rdbuf()->pubsetbuf(nullptr, 0);
}

lineReader::~lineReader() {
    if (pooled) returnReadBlock(pooled);
}

bool splitThreeFields(std::string_view line, std::string_view (&fields)[3]) {
    const char* p = line.data();
    const char* const end = p + line.size();
    for (int i = 0; i < 2; ++i) {
        const char* tab = findShort(p, end, '\t');
        if (tab == end) return false;
        fields[i] = std::string_view(p, static_cast<size_t>(tab - p));
        p = tab + 1;
    }
    if (findShort(p, end, '\t') != end) return false;
    fields[2] = std::string_view(p, static_cast<size_t>(end - p));
    return true;
}

// Out of the line, so that nextFields stays small where it is inlined.
bool lineReader::splitNext(std::string_view (&fields)[3]) {
    return splitThreeFields(next(), fields);
}

// The buffer holds no whole line: read more, or end with the last line.
std::string_view lineReader::nextFromRefill() {
    std::string_view line;
    if (why != noFault) return stop(why);
    while (!in.fail() && refill()) {  // a failed stream gives nothing more
        if (!started) {  // the first refill: begin is the start of the file
            started = true;
            if (end >= 2 && data[0] == '\x1f' && data[1] == '\x8b') return stop(gzipData);
            foreign = compressorAt(reinterpret_cast<const unsigned char*>(data), end);
            if (foreign != otherCompressor::none) return stop(otherData);
        }
        if (takeLine(line)) {
            ++lines;
            return line;
        }
        if (end - begin > maxLineLength) return stop(lineTooLong);
    }
    if (end - begin > maxLineLength) return stop(lineTooLong);
    // The data ran out before a line feed: what is left is the last line.
    std::ios::iostate s = in.rdstate() & (std::ios::eofbit | std::ios::badbit);
    if (begin == end)
        s |= std::ios::failbit;
    else
        ++lines;
    lineState = s;
    std::string_view last(data + begin, end - begin);
    begin = end;
    return last;
}

// Nothing more is read after a fault; what is left is dropped, and the
// sentinel stays behind it.
std::string_view lineReader::stop(lineFault reason) {
    why = reason;
    lineState = std::ios::badbit | std::ios::failbit;
    begin = end;
    return std::string_view();
}

// Keeps the unfinished line at the front and reads behind it; false once
// the stream has nothing more to give.
bool lineReader::refill() {
    if (lender) return refillLent();
    const size_t partial = end - begin;
    if (capacity == 0) {
        static_assert(blockSize + padding == readBlockBytes, "a pooled block is one block");
        capacity = blockSize;
        data = pooled = takeReadBlock();
    }
    if (partial > 0 && begin > 0) std::memmove(data, data + begin, partial);
    begin = 0;
    end = partial;
    // A line longer than a block. At most the longest line and its line
    // feed fit, so a full block without one holds a line beyond the limit.
    if (partial == capacity) {
        capacity = std::min(capacity * 2, maxLineLength + 1);
        if (pooled) {  // from here on the block grows on the heap
            grown.assign(pooled, pooled + partial);
            returnReadBlock(pooled);
            pooled = nullptr;
        }
        grown.resize(capacity + padding);
        data = grown.data();
    }

    in.read(data + end, static_cast<std::streamsize>(capacity - end));
    const size_t got = static_cast<size_t>(in.gcount());
    end += got;
    data[end] = '\n';  // the sentinel that ends every scan
    return got > 0;
}

// The same lines from lent blocks. The unread part holds no whole line:
// the rest of the lent block comes next, or the next block, and a line
// cut by a block's end is put together in the carry, from the cut part
// and the next blocks up to its line feed. At most the longest line and
// its line feed are put together, so a carry without one holds a line
// beyond the limit, as a full buffer does.
bool lineReader::refillLent() {
    const size_t partial = end - begin;
    const bool inCarry = data != lent;
    if (partial == 0 && inCarry && lentTaken < lentLength) {
        data = lent;
        begin = lentTaken;
        end = lentTaken = lentLength;
        return true;
    }
    if (partial == 0) {
        if (!lendNext()) return false;
        data = lent;
        begin = 0;
        end = lentTaken = lentLength;
        return true;
    }
    // The cut line to the carry's front. A carry that holds it is large
    // enough already, so it never moves under data.
    if (grown.size() < partial + padding) grown.resize(partial + padding);
    std::memmove(grown.data(), data + begin, partial);
    data = grown.data();
    begin = 0;
    end = partial;
    data[end] = '\n';
    for (;;) {
        if (lentTaken == lentLength && !lendNext()) return false;
        const char* const from = lent + lentTaken;
        const size_t room = maxLineLength + 1 - end;
        const size_t left = std::min(lentLength - lentTaken, room);
        const void* const lf = std::memchr(from, '\n', left);
        const size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - from) + 1 : left;
        carryOn(from, take);
        lentTaken += take;
        if (lf != nullptr || end > maxLineLength) return true;
    }
}

// The next block into lent, with the sentinel behind it; false at the end
// of the text. The block lent before goes back to the stream, and may be
// decoded into at once: data is no longer in it.
bool lineReader::lendNext() {
    char* text = nullptr;
    const size_t got = lender->lend(text);
    lent = text;
    lentTaken = 0;
    lentLength = got;
    if (got == 0) {
        if (data != grown.data()) {
            data = noData;
            begin = end = 0;
        }
        in.setstate(std::ios::eofbit | std::ios::failbit);  // as a short read leaves the stream
        return false;
    }
    lent[got] = '\n';
    return true;
}

// Appends bytes to the carry, with the sentinel behind them.
void lineReader::carryOn(const char* from, size_t bytes) {
    if (grown.size() < end + bytes + padding) {
        grown.resize(end + bytes + padding);
        data = grown.data();
    }
    std::memcpy(data + end, from, bytes);
    end += bytes;
    data[end] = '\n';
}
