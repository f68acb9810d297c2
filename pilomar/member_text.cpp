#include "member_text.h"

#include <algorithm>

memberText::memberText(int fd, std::uint64_t member, std::uint64_t skip, std::uint64_t length)
    : skip(skip), left(length), bounded(length != noEnd), member(member) {
    broken = !reader.openAt(fd, member);
}

std::streamsize memberText::pull(char* to, std::streamsize n) {
    std::streamsize got = 0;
    while (got < n && left > 0 && !broken && !large) {
        // What is skipped is read into to as well: it is overwritten next.
        const std::uint64_t want =
            skip > 0 ? std::min<std::uint64_t>(skip, static_cast<std::uint64_t>(n - got))
                     : std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n - got));
        const long r = reader.read(to + got, want);
        if (r <= 0) {
            // A text that ends before its given length has changed.
            broken = r < 0 || bounded;
            break;
        }
        const std::uint64_t read = static_cast<std::uint64_t>(r);
        // A read never runs past the end of a member.
        if (first || reader.memberOffset() != member) {
            member = reader.memberOffset();
            inMember = 0;
            if (keeping) starts.push_back({member, textAt});
        }
        first = false;
        inMember += read;
        textAt += read;
        large = inMember > gzipReader::memberBound;
        if (skip > 0) {
            skip -= read;
            continue;
        }
        left -= read;
        got += r;
    }
    return got;
}

// Drops starts from the front while the next one still begins at or before at: with members at
// text 0, 100 and 250, asking for 120 leaves 100 in front.
memberText::start memberText::memberAt(std::uint64_t at) {
    if (starts.empty()) return {0, 0};
    while (starts.size() > 1 && starts[1].text <= at) starts.pop_front();
    return starts.front();
}
