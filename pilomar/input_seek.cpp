#include "input_seek.h"

#include "cov_register.h"
#include "coverage_count.h"
#include "line_reader.h"
#include "member_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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

// A line's position as the walk reads it, which must be in range and not
// negative; for a summary its coverage must also be a count.
bool takenLine(const std::string_view (&fields)[3], bool counts, std::int64_t& pos) {
    uint64l_t bits = 0;
    if (!readPaddedPosition(fields[1], bits)) return false;
    pos = signedPos(bits);
    std::uint64_t count;
    return pos >= 0 && (!counts || readPaddedCount(fields[2], count));
}

// The bytes of the line the fields lie in, its line feed among them.
std::uint64_t lineBytes(const std::string_view (&fields)[3]) {
    return static_cast<std::uint64_t>(fields[2].data() + fields[2].size() - fields[0].data()) + 1;
}

// A region's first line, then the table's text behind it.
class leadText : public pullBuffer {
public:
    leadText(const std::string& lead, std::unique_ptr<pullBuffer> rest) : lead(lead), rest(std::move(rest)) {}
    bool failed() const override { return rest->failed(); }

protected:
    std::streamsize pull(char* to, std::streamsize n) override {
        const std::streamsize got = std::min<std::streamsize>(n, static_cast<std::streamsize>(lead.size() - at));
        std::memcpy(to, lead.data() + at, static_cast<std::size_t>(got));
        at += static_cast<std::size_t>(got);
        return got + (got < n ? rest->sgetn(to + got, n - got) : 0);
    }

private:
    const std::string& lead;
    std::size_t at = 0;
    std::unique_ptr<pullBuffer> rest;
};

// Beyond the line a region's walk stops at, its reader may still take
// this much text (two reads of a block), and none of it may break off.
const std::size_t regionReadAhead = std::size_t(1) << 16;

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
        const std::uint64_t length = lineBytes(fields);
        std::int64_t pos;
        if (!takenLine(fields, counts, pos)) return map;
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
    if (!map.blocks.empty()) {
        map.blocks.back().end = members ? members->textRead() : size;
        map.blocks.back().closes = true;
    }
    map.good = reader.state() == std::ios::goodbit;
    map.eof = (reader.state() & std::ios::eofbit) != 0;
    map.valid = true;
    return map;
}

inputMap scanRegion(int fd, const std::string& lead, std::uint64_t after, const region& r, bool counts) {
    inputMap map;
    map.gzip = true;
    const std::uint64_t member = after >> 16, skip = after & 0xffff;
    const std::string leadLine = lead + "\n";
    memberText* members = new memberText(fd, member, skip);
    members->keepStarts();
    leadText buffer(leadLine, std::unique_ptr<pullBuffer>(members));
    std::istream in(&buffer);
    // As the walk's holder reads it: the lead's first bytes looked at too.
    lineReader reader(in);
    std::string_view fields[3];
    std::int64_t pos;
    if (!reader.nextFields(fields) || !sameName(fields[0], r.chr) || !takenLine(fields, counts, pos) ||
        pos < r.start)
        return map;
    map.blocks.emplace_back();
    chromosomeBlock& block = map.blocks.back();
    block.chr = r.chr;
    block.lead = leadLine;
    block.begin = skip;
    block.first = block.last = pos;
    block.marks.push_back(positionMark{skip, pos, member, 0});
    std::uint64_t offset = skip;
    std::uint64_t lines = 0;
    bool stopped = pos > r.end;
    while (!stopped) {
        if (!reader.nextFields(fields)) {
            if (reader.state() == std::ios::goodbit) return map;  // a line passed over
            break;
        }
        // Another chromosome's line: the walk reads no further.
        if (!sameName(fields[0], r.chr)) {
            stopped = true;
            break;
        }
        if (!takenLine(fields, counts, pos) || pos <= block.last) return map;
        if (++lines % linesPerMark == 0) {
            const memberText::start at = members->memberAt(offset);
            block.marks.push_back(positionMark{offset, pos, at.file, at.text});
        }
        block.last = pos;
        offset += lineBytes(fields);
        // The first line past the end is the walk's last head.
        stopped = pos > r.end;
    }
    if (stopped) {
        std::vector<char> ahead(regionReadAhead);
        in.read(ahead.data(), static_cast<std::streamsize>(ahead.size()));
        if (in.bad() || buffer.failed()) return map;
        block.end = offset;
    } else {
        if ((reader.state() & std::ios::badbit) || buffer.failed()) return map;
        block.end = members->textRead();
        block.closes = true;
        map.good = reader.state() == std::ios::goodbit;
        map.eof = (reader.state() & std::ios::eofbit) != 0;
    }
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
    std::unique_ptr<pullBuffer> text(
        new memberText(fd, mark.source, mark.offset - mark.sourceText, block.end - mark.offset));
    if (block.lead.empty() || &mark != &block.marks.front()) return text;
    return std::unique_ptr<pullBuffer>(new leadText(block.lead, std::move(text)));
}
