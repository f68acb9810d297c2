#include "input_seek.h"

#include "bgzf_text.h"
#include "cov_register.h"
#include "coverage_count.h"
#include "expected_line.h"
#include "line_reader.h"
#include "member_list.h"
#include "member_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <istream>
#include <limits>
#include <string_view>
#include <unordered_set>

std::streamsize rangeBuffer::pull(char* to, std::streamsize n) {
    std::streamsize got = 0;
    while (got < n && at < end && !broken) {
        const std::uint64_t want = std::min<std::uint64_t>(static_cast<std::uint64_t>(n - got), end - at);
        const ssize_t r = ::pread(fd, to + got, want, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        // The range was mapped: a file that ends before it has changed.
        if (r <= 0) {
            broken = true;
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

// A text's first bytes, read already, then the rest of it: a region's
// first line and the table's text behind it, say.
class leadText : public pullBuffer {
public:
    leadText(std::string lead, std::unique_ptr<pullBuffer> rest) : lead(std::move(lead)), rest(std::move(rest)) {}
    bool failed() const override { return rest->failed(); }

protected:
    std::streamsize pull(char* to, std::streamsize n) override {
        const std::streamsize got = std::min<std::streamsize>(n, static_cast<std::streamsize>(lead.size() - at));
        std::memcpy(to, lead.data() + at, static_cast<std::size_t>(got));
        at += static_cast<std::size_t>(got);
        return got + (got < n ? rest->sgetn(to + got, n - got) : 0);
    }

private:
    const std::string lead;
    std::size_t at = 0;
    std::unique_ptr<pullBuffer> rest;
};

// Beyond the line a region's walk stops at, its reader may still take
// this much text (two reads of a block), and none of it may break off.
const std::size_t regionReadAhead = std::size_t(1) << 16;

// Below this much text a piece costs more to start than it saves.
const std::uint64_t leastPieceText = std::uint64_t(4) << 20;
const std::uint64_t noEnd = std::numeric_limits<std::uint64_t>::max();

// The members at which up to count - 1 pieces after the first start, of
// the text from byte from on of the members from the one at file byte
// fileFrom to the one that holds fileTo: each the first member with text
// from an even share of that text on, none past fileTo. None when they
// cannot be listed.
std::vector<memberStart> memberCuts(int fd, std::uint64_t fileFrom, std::uint64_t fileTo, std::uint64_t from,
                                    int count) {
    std::vector<memberStart> list, cuts;
    if (!listMembers(fd, fileFrom, fileTo, list)) return cuts;
    const std::uint64_t to = list.back().text;
    std::size_t j = 0;
    for (int k = 1; k < count && from < to; ++k) {
        const std::uint64_t share = from + (to - from) / static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(k);
        while (j + 1 < list.size() && (list[j].text < share || list[j].empty)) ++j;
        if (j + 1 == list.size() || list[j].file > fileTo) break;  // the end of the list
        if (list[j].text > (cuts.empty() ? from : cuts.back().text)) cuts.push_back(list[j]);
    }
    return cuts;
}

// Reads text through its first line feed, a block at a time, offset
// counting the bytes up to it and rest taking those read beyond it. False
// when no line feed comes within the longest line the walk takes, or the
// text breaks off.
bool passPartialLine(pullBuffer& text, std::uint64_t& offset, std::string& rest) {
    char block[4096];
    for (std::uint64_t read = 0; read <= lineReader::maxLineLength;) {
        const std::streamsize got = text.sgetn(block, sizeof block);
        if (got <= 0) return !text.failed();  // the end: no line starts in this piece
        const char* const lf = static_cast<const char*>(std::memchr(block, '\n', static_cast<std::size_t>(got)));
        if (lf != nullptr) {
            offset += static_cast<std::uint64_t>(lf - block) + 1;
            rest.assign(lf + 1, static_cast<std::size_t>(block + got - (lf + 1)));
            return true;
        }
        offset += static_cast<std::uint64_t>(got);
        read += static_cast<std::uint64_t>(got);
    }
    return false;
}

int piecesFor(std::uint64_t text, int wanted) {
    return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(wanted, 1)),
                                                    std::max<std::uint64_t>(1, text / leastPieceText)));
}

}  // namespace

void inputScan::addPiece(std::uint64_t from, std::uint64_t member, std::uint64_t memberText) {
    pieces.emplace_back();
    pieces.back().from = from;
    pieces.back().member = member;
    pieces.back().memberText = memberText;
}

inputScan::inputScan(int fd, bool gzip, bool counts, int wanted) : fd(fd), gzip(gzip), counts(counts) {
    // Not lseek: the descriptor's offset belongs to the holder that reads it
    // when the run is declined.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        broken = true;
        return;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    addPiece(0, 0, 0);
    // A gzip file's text is about four times its size.
    const int count = piecesFor(gzip ? 4 * size : size, wanted);
    if (count < 2) return;
    if (!gzip) {
        for (int k = 1; k < count; ++k) {
            const std::uint64_t at = size / static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(k);
            addPiece(at, at, at);
        }
        return;
    }
    for (const memberStart& m : memberCuts(fd, 0, noEnd, 0, count)) addPiece(m.text, m.file, m.text);
}

inputScan::inputScan(int fd, const std::string& lead, std::uint64_t after, std::uint64_t reach, const region& r,
                     bool counts, int wanted)
    : fd(fd), gzip(true), counts(counts), byRegion(true), limits(r), leadLine(lead + "\n") {
    // The text counts from the start of the member that holds after.
    const std::uint64_t member = after >> 16, skip = after & 0xffff;
    addPiece(skip, member, 0);
    if (wanted < 2 || reach <= after) return;
    // A guess of the region's text, from its compressed bytes.
    const int count = piecesFor(4 * ((reach >> 16) - member), wanted);
    if (count < 2) return;
    // Only where the index says the region goes on: beyond, its walk has stopped.
    for (const memberStart& m : memberCuts(fd, member, reach >> 16, skip, count)) addPiece(m.text, m.file, m.text);
}

void inputScan::scan(std::size_t k) {
    piece& p = pieces[k];
    const std::uint64_t to = k + 1 < pieces.size() ? pieces[k + 1].from : noEnd;
    const bool leads = byRegion && k == 0;
    std::unique_ptr<pullBuffer> text;
    memberText* members = nullptr;
    if (gzip) {
        text.reset(members = new memberText(fd, p.member, p.from - p.memberText));
        members->keepStarts();
    } else {
        text.reset(new rangeBuffer(fd, p.from, size));
    }
    std::uint64_t offset = p.from;
    if (leads) text.reset(new leadText(leadLine, std::move(text)));
    // The line it starts in is the piece before's.
    std::string rest;
    if (k > 0 && !passPartialLine(*text, offset, rest)) return;
    if (!rest.empty()) text.reset(new leadText(std::move(rest), std::move(text)));
    p.begin = offset;
    // Where a reader of the line at offset starts.
    auto markAt = [&](std::uint64_t offset, std::int64_t pos) {
        if (!members) return positionMark{offset, pos, offset, offset};
        const memberText::start at = members->memberAt(offset - p.memberText);
        return positionMark{offset, pos, at.file, p.memberText + at.text};
    };
    std::istream in(text.get());
    // As the walk's holder reads it: the first bytes of the text looked at.
    lineReader reader(in, k == 0 ? lineReader::refuseGzip : lineReader::anyText);
    std::uint64_t lines = 0;
    std::string_view fields[3];
    // The lines that hold the next position are taken straight from the
    // reader's block; the first other line goes the general way below.
    expectedLine expected;
    auto passExpected = [&]() {
        chromosomeBlock& block = p.blocks.back();
        size_t left;
        const char* const start = reader.unread(left);
        const char* const stop = start + left;
        std::size_t passed = 0;
        const std::uint64_t linesBefore = lines;
        for (;;) {
            // As far as the line that takes the next mark, so that the loop
            // calls nothing (a longer count is left to the general way).
            const std::uint64_t toMark = linesPerMark - lines % linesPerMark;
            std::uint64_t taken = 0, lastOffset = 0;
            passed += expected.pass(start + passed, stop, [&](std::int64_t pos, const char* line, unsigned end) {
                const std::string_view cov = expected.coverage(line, end);
                std::uint64_t count;
                if (taken == toMark || offset > to || (byRegion && pos > limits.end) ||
                    (counts && (cov.size() > 16 || !readPaddedCount(cov, count))))
                    return false;
                lastOffset = offset;
                block.last = pos;
                offset += end + 1;
                ++taken;
                return true;
            });
            lines += taken;
            if (taken < toMark) break;
            block.marks.push_back(markAt(lastOffset, block.last));
        }
        reader.pass(passed, lines - linesBefore);
    };
    for (bool lead = leads; offset <= to; lead = false) {
        if (expected.ready()) {
            passExpected();
            if (offset > to) break;
        }
        if (!reader.nextFields(fields)) {
            // A line the walk passes over silently still breaks the offsets
            // counted from field lengths: such an input is left to one thread.
            if (reader.state() == std::ios::goodbit) return;
            p.ended = true;
            break;
        }
        const std::uint64_t length = lineBytes(fields);
        // A region's walk reads nothing after another chromosome's line.
        if (byRegion && !sameName(fields[0], limits.chr)) {
            if (lead) return;
            p.stopped = true;
            break;
        }
        std::int64_t pos;
        if (!takenLine(fields, counts, pos) || (lead && pos < limits.start)) return;
        if (p.blocks.empty() || !sameName(fields[0], p.blocks.back().chr)) {
            if (!p.blocks.empty()) p.blocks.back().end = offset;
            p.blocks.emplace_back();
            chromosomeBlock& block = p.blocks.back();
            block.chr = std::string(fields[0]);
            block.begin = offset;
            block.first = pos;
            // The lead is read before the text at offset, from the member that holds it.
            block.marks.push_back(lead ? positionMark{offset, pos, p.member, 0} : markAt(offset, pos));
            if (lead) block.lead = leadLine;
            lines = 0;
        } else {
            chromosomeBlock& block = p.blocks.back();
            if (pos <= block.last) return;  // the walk's out-of-order error
            if (++lines % linesPerMark == 0) block.marks.push_back(markAt(offset, pos));
        }
        p.blocks.back().last = pos;
        expected.follow(p.blocks.back().chr, pos);
        if (!lead) offset += length;
        // The first line past a region's end is its walk's last head.
        if (byRegion && pos > limits.end) {
            p.stopped = true;
            break;
        }
    }
    if (p.stopped) {
        std::vector<char> ahead(regionReadAhead);
        in.read(ahead.data(), static_cast<std::streamsize>(ahead.size()));
        if (in.bad() || text->failed()) return;
    } else if (p.ended) {
        if ((reader.state() & std::ios::badbit) || text->failed()) return;
        p.state = reader.state();
        p.textEnd = members ? p.memberText + members->textRead() : size;
    } else if (text->failed()) {
        return;
    } else if (members) {
        // The next piece's member is where this one's reader found it.
        const memberText::start at = members->memberAt(to - p.memberText);
        if (at.file != pieces[k + 1].member || p.memberText + at.text != pieces[k + 1].memberText) return;
    }
    if (!p.blocks.empty()) p.blocks.back().end = offset;
    p.end = offset;
    p.valid = true;
}

inputMap inputScan::map() const {
    inputMap map;
    map.gzip = gzip;
    if (broken) return map;
    std::unordered_set<std::string> seen;
    const piece* ending = nullptr;  // the piece the text ended in
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const piece& p = pieces[k];
        if (!p.valid) return map;
        if (ending) {
            if (!p.blocks.empty()) return map;
            continue;
        }
        // The lines pick up where the piece before left off, unless a last
        // line without its line feed ran to the end.
        if (k > 0 && p.begin != pieces[k - 1].end && !(p.ended && p.blocks.empty())) return map;
        for (std::size_t b = 0; b < p.blocks.size(); ++b) {
            const chromosomeBlock& block = p.blocks[b];
            if (b == 0 && !map.blocks.empty() && map.blocks.back().chr == block.chr) {
                chromosomeBlock& joined = map.blocks.back();
                if (block.first <= joined.last) return map;  // the walk's out-of-order error
                joined.last = block.last;
                joined.end = block.end;
                joined.marks.insert(joined.marks.end(), block.marks.begin(), block.marks.end());
                continue;
            }
            if (!seen.insert(block.chr).second) return map;  // a chromosome back again
            map.blocks.push_back(block);
        }
        if (p.ended) ending = &p;
        if (p.stopped) break;
    }
    if (ending) {
        if (!map.blocks.empty()) {
            map.blocks.back().end = ending->textEnd;
            map.blocks.back().closes = true;
        }
        map.good = ending->state == std::ios::goodbit;
        map.eof = (ending->state & std::ios::eofbit) != 0;
    }
    map.valid = true;
    return map;
}

inputMap scanInput(int fd, bool gzip, bool counts) {
    inputScan scan(fd, gzip, counts);
    scan.scan(0);
    return scan.map();
}

inputMap scanRegion(int fd, const std::string& lead, std::uint64_t after, const region& r, bool counts) {
    inputScan scan(fd, lead, after, after, r, counts);
    scan.scan(0);
    return scan.map();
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
    const std::uint64_t skip = mark.offset - mark.sourceText, length = block.end - mark.offset;
    std::unique_ptr<pullBuffer> text = bgzfText::open(fd, mark.source, skip, length);
    if (!text) text.reset(new memberText(fd, mark.source, skip, length));
    if (block.lead.empty() || &mark != &block.marks.front()) return text;
    return std::unique_ptr<pullBuffer>(new leadText(block.lead, std::move(text)));
}
