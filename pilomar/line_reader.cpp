#include "line_reader.h"

#include <algorithm>
#include <cstring>

namespace {
// Small enough that the blocks of many inputs stay in the core's cache
// while the merge walks through them side by side.
const size_t blockSize = 1 << 14;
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

// A line of 32 bytes or more, found the same way a block of 32 at a time.
bool lineReader::longLineFields(std::string_view (&fields)[3]) {
    const char* const line = block.data() + begin;
    const char* tabs[2] = {nullptr, nullptr};
    int numTabs = 0;  // counted up to 3, which stands for more than 2
    for (const char* at = line;; at += 32) {
        std::uint32_t tabMarks = match32(at, '\t');
        const std::uint32_t ends = match32(at, '\n');
        if (ends != 0) tabMarks &= (std::uint32_t(1) << __builtin_ctz(ends)) - 1;
        for (; tabMarks != 0 && numTabs < 3; tabMarks &= tabMarks - 1) {
            if (numTabs < 2) tabs[numTabs] = at + __builtin_ctz(tabMarks);
            ++numTabs;
        }
        if (ends == 0) continue;
        const char* const lineEnd = at + __builtin_ctz(ends);
        // The line feed behind the data is no line end: read on.
        if (lineEnd == block.data() + end) return fieldsFromRefill(fields);
        begin = static_cast<size_t>(lineEnd + 1 - block.data());
        ++lines;
        if (numTabs != 2) return false;
        fields[0] = std::string_view(line, static_cast<size_t>(tabs[0] - line));
        fields[1] = std::string_view(tabs[0] + 1, static_cast<size_t>(tabs[1] - tabs[0] - 1));
        fields[2] = std::string_view(tabs[1] + 1, static_cast<size_t>(lineEnd - tabs[1] - 1));
        return true;
    }
}

bool lineReader::fieldsFromRefill(std::string_view (&fields)[3]) {
    const std::string_view line = nextFromRefill();
    return splitThreeFields(line, fields);
}

// The buffer holds no whole line: read more, or end with the last line.
std::string_view lineReader::nextFromRefill() {
    std::string_view line;
    if (why != noFault) return stop(why);
    while (!in.fail() && refill()) {  // a failed stream gives nothing more
        if (!started) {  // the first refill: begin is the start of the file
            started = true;
            if (end >= 2 && block[0] == '\x1f' && block[1] == '\x8b') return stop(gzipData);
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
    std::string_view last(block.data() + begin, end - begin);
    begin = end;
    return last;
}

// Nothing more is read after a fault; what is left is dropped.
std::string_view lineReader::stop(lineFault reason) {
    why = reason;
    lineState = std::ios::badbit | std::ios::failbit;
    begin = end = 0;
    return std::string_view();
}

// Keeps the unfinished line at the front and reads behind it; false once
// the stream has nothing more to give.
bool lineReader::refill() {
    const size_t partial = end - begin;
    if (capacity == 0) {
        capacity = blockSize;
        block.resize(capacity + padding);
    }
    if (partial > 0 && begin > 0) std::memmove(block.data(), block.data() + begin, partial);
    begin = 0;
    end = partial;
    // A line longer than a block. At most the longest line and its line
    // feed fit, so a full block without one holds a line beyond the limit.
    if (partial == capacity) {
        capacity = std::min(capacity * 2, maxLineLength + 1);
        block.resize(capacity + padding);
    }

    in.read(block.data() + end, static_cast<std::streamsize>(capacity - end));
    const size_t got = static_cast<size_t>(in.gcount());
    end += got;
    block[end] = '\n';  // the sentinel that ends every scan
    return got > 0;
}
