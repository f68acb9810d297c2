#include "input_seek.h"

#include "cov_register.h"
#include "coverage_count.h"
#include "line_reader.h"
#include "member_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <istream>
#include <string_view>
#include <unordered_set>

std::streamsize rangeBuffer::pull(char* to, std::streamsize n) {
    std::streamsize got = 0;
    while (got < n && at < end && !broken) {
        const std::uint64_t want = std::min<std::uint64_t>(static_cast<std::uint64_t>(n - got), end - at);
        const ssize_t r = ::pread(fd, to + got, want, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            broken = r < 0;
            break;
        }
        got += r;
        at += static_cast<std::uint64_t>(r);
    }
    return got;
}

namespace {

const std::uint64_t linesPerMark = 4096;

}  // namespace

inputMap scanInput(int fd, bool gzip, bool counts) {
    inputMap map;
    map.gzip = gzip;
    // Not lseek: the descriptor's offset belongs to the holder that reads it
    // when the run is declined.
    struct stat st;
    if (::fstat(fd, &st) != 0) return map;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    std::unique_ptr<pullBuffer> buffer;
    memberText* members = nullptr;
    if (gzip) {
        buffer.reset(members = new memberText(fd, 0));
        members->keepStarts();
    } else {
        buffer.reset(new rangeBuffer(fd, 0, size));
    }
    // Where a reader of the line at offset starts.
    auto markAt = [&](std::uint64_t offset, std::int64_t pos) {
        if (!members) return positionMark{offset, pos, offset, offset};
        const memberText::start member = members->memberAt(offset);
        return positionMark{offset, pos, member.file, member.text};
    };
    std::istream in(buffer.get());
    lineReader reader(in);
    std::unordered_set<std::string> seen;
    std::uint64_t offset = 0;
    std::uint64_t lines = 0;
    std::string_view fields[3];
    for (;;) {
        if (!reader.nextFields(fields)) {
            // A line the walk passes over silently still breaks the offsets
            // counted from field lengths: such an input is left to one thread.
            if (reader.state() == std::ios::goodbit) return map;
            break;
        }
        const std::uint64_t length =
            static_cast<std::uint64_t>(fields[2].data() + fields[2].size() - fields[0].data()) + 1;
        uint64l_t bits = 0;
        if (!readPaddedPosition(fields[1], bits)) return map;
        const std::int64_t pos = signedPos(bits);
        if (pos < 0) return map;
        std::uint64_t count;
        if (counts && !readPaddedCount(fields[2], count)) return map;  // the walk's own check
        if (map.blocks.empty() || !sameName(fields[0], map.blocks.back().chr)) {
            if (!map.blocks.empty()) map.blocks.back().end = offset;
            std::string chr(fields[0]);
            if (!seen.insert(chr).second) return map;  // a chromosome back again
            map.blocks.emplace_back();
            chromosomeBlock& block = map.blocks.back();
            block.chr = std::move(chr);
            block.begin = offset;
            block.first = pos;
            block.marks.push_back(markAt(offset, pos));
            lines = 0;
        } else {
            chromosomeBlock& block = map.blocks.back();
            if (pos <= block.last) return map;  // the walk's out-of-order error
            if (++lines % linesPerMark == 0) block.marks.push_back(markAt(offset, pos));
        }
        map.blocks.back().last = pos;
        offset += length;
    }
    if ((reader.state() & std::ios::badbit) || buffer->failed()) return map;
    if (!map.blocks.empty()) map.blocks.back().end = members ? members->textRead() : size;
    map.good = reader.state() == std::ios::goodbit;
    map.eof = (reader.state() & std::ios::eofbit) != 0;
    map.valid = true;
    return map;
}

const positionMark& markBefore(const chromosomeBlock& block, std::int64_t pos) {
    // The last mark below pos: every line from it on is at or after the mark.
    auto it = std::lower_bound(block.marks.begin(), block.marks.end(), pos,
                               [](const positionMark& m, std::int64_t p) { return m.pos < p; });
    if (it == block.marks.begin()) return block.marks.front();
    return *std::prev(it);
}

std::unique_ptr<pullBuffer> readFrom(int fd, const inputMap& map, const chromosomeBlock& block,
                                     const positionMark& mark) {
    if (!map.gzip) return std::unique_ptr<pullBuffer>(new rangeBuffer(fd, mark.offset, block.end));
    return std::unique_ptr<pullBuffer>(
        new memberText(fd, mark.source, mark.offset - mark.sourceText, block.end - mark.offset));
}
