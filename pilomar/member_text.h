// memberText: the text of a gzip input from one of its members on, read
// by pread from a descriptor that readers on other threads share.
//
// A gzip file of small members (BGZF's blocks of at most 64 KiB of text)
// can be decoded from any member's first byte, so a reader started at the
// member that holds a line's start, and told how far into that member's
// text the line begins, reads from that line on: the text before it is
// decoded and dropped, at most one member of it. The gzip reader below
// checks each member's CRC before its text is handed on, as the holder's
// own reader does. For the scan that maps the input, the reader also keeps
// where each member began, in the file and in the text.
#ifndef PILOMAR_MEMBER_TEXT_H
#define PILOMAR_MEMBER_TEXT_H

#include "gzip_reader.h"
#include "pull_buffer.h"

#include <cstdint>
#include <deque>
#include <limits>

class memberText : public pullBuffer {
public:
    static constexpr std::uint64_t noEnd = std::numeric_limits<std::uint64_t>::max();

    // The text of fd from the member at byte member on, less its first
    // skip bytes, at most length bytes of it.
    memberText(int fd, std::uint64_t member, std::uint64_t skip = 0, std::uint64_t length = noEnd);

    bool failed() const override { return broken || large; }
    // A member had more text than gzipReader::memberBound: it is not checked
    // before it is handed on, and it cannot be started at cheaply.
    bool largeMember() const { return large; }

    // Bytes of text decoded so far, those skipped among them.
    std::uint64_t textRead() const { return textAt; }

    // Where a member begins: its first byte in the file, its first in the text.
    struct start {
        std::uint64_t file, text;
    };
    // From now on every member begun is kept, for memberAt.
    void keepStarts() { keeping = true; }
    // The member that holds the text's byte at, which must have been read,
    // and at or after the last one asked for.
    start memberAt(std::uint64_t at);

protected:
    std::streamsize pull(char* to, std::streamsize n) override;

private:
    gzipReader reader;
    std::uint64_t skip;
    std::uint64_t left;    // of the length
    const bool bounded;    // a length was given: the text must reach it
    std::uint64_t textAt = 0;  // bytes of text decoded
    std::uint64_t inMember = 0;  // of them in the current member
    std::uint64_t member;  // its first byte in the file
    bool first = true;
    bool broken = false;
    bool large = false;
    bool keeping = false;
    std::deque<start> starts;
};

#endif
