#include "line_reader.h"

#include <cstring>

namespace {
const size_t blockSize = 1 << 16;
}

// The buffer holds no whole line: read more, or end with the last line.
std::string_view lineReader::nextFromRefill() {
    std::string_view line;
    while (!in.fail() && refill())  // a failed stream gives nothing more
        if (takeLine(line)) return line;
    // The data ran out before a line feed: what is left is the last line.
    std::ios::iostate s = in.rdstate() & (std::ios::eofbit | std::ios::badbit);
    if (begin == end) s |= std::ios::failbit;
    lineState = s;
    std::string_view last(block.data() + begin, end - begin);
    begin = end;
    return last;
}

// Keeps the unfinished line at the front and reads behind it; false once
// the stream has nothing more to give.
bool lineReader::refill() {
    const size_t partial = end - begin;
    if (block.empty()) block.resize(blockSize);
    if (partial > 0 && begin > 0) std::memmove(block.data(), block.data() + begin, partial);
    begin = 0;
    end = partial;
    if (partial == block.size()) block.resize(block.size() * 2);  // a line longer than a block

    in.read(block.data() + end, static_cast<std::streamsize>(block.size() - end));
    const size_t got = static_cast<size_t>(in.gcount());
    end += got;
    return got > 0;
}
