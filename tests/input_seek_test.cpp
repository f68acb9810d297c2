// The map of a plain or BGZF input and reading it from a chosen position.
#include "input_seek.h"

#include "bgzf_files.h"
#include "bgzf_text.h"
#include "line_reader.h"
#include "test_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <istream>
#include <memory>
#include <random>
#include <string>

namespace {

struct openFile {
    explicit openFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY)) {}
    ~openFile() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

inputMap mapOf(const testfiles::ScratchDir& dir, const std::string& text, bool gzip = false) {
    testfiles::writeBytes(dir.file("in.txt"), text);
    openFile in(dir.file("in.txt"));
    return scanInput(in.fd, gzip);
}

// text as BGZF has it: members of at most size bytes of text each, cut
// wherever they fall, and the empty member at the end.
std::string inMembers(const std::string& text, std::size_t size) {
    std::string gz;
    for (std::size_t at = 0; at < text.size(); at += size) gz += testfiles::gzipped(text.substr(at, size));
    return gz + testfiles::gzipped("");
}

std::string positions(int from, int to, int step) {
    std::string text;
    for (int pos = from; pos < to; pos += step) text += "c\t" + std::to_string(pos) + "\t1\n";
    return text;
}

}  // namespace

// Only what the walk merges without a message can be mapped.
TEST(InputMap, ValidOnlyForWhatTheWalkTakesSilently) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"c1\t0\t1\nc1\t5\t2\nc2\t1\t3\n", true},
        {"c1\t0\t1\nc1\t5\t2", true},  // a last line without its line feed
        {"c1\t5\t1\nc1\t5\t2\n", false},  // the same position twice
        {"c1\t5\t1\nc1\t4\t2\n", false},  // backwards
        {"c1\t1\t1\nc2\t1\t2\nc1\t2\t3\n", false},  // a chromosome back again
        {"c1\t1\t1\nc1\t2\n", false},  // two fields: passed over by the walk
        {"c1\t-1\t1\n", false},
        {"c1\t99999999999999999999\t1\n", false},
        {"\x1f\x8b\x08\x00", false},  // gzip data under a plain name
        // Lines after one that holds the position before them.
        {"c1\t8\t1\nc1\t9\t1\nc1\t10\t1\nc1\t11\t\n", true},  // an empty coverage is text too
        {"c1\t8\t1\nc1\t9\t1\nc1\t010\t1\nc1\t11\t1\n", true},  // read as 10
        {"c1\t1\t1\nc1\t2\t12345678901234567890123456789\nc1\t3\t1\n", true},  // longer than a look
        {"c1\t1\t1\nc1\t2\t1\tx\n", false},  // four fields
        {"c1\t1\t1\nc1\t2\n", false},
        {"c1\t9\t1\nc1\t10\t1\nc1\t10\t1\n", false},
        {"c1\t1\t1\nc1\t2\t1\nc2\t3\t1\nc1\t4\t1\n", false},
    };
    testfiles::ScratchDir dir;
    for (const auto& c : cases) EXPECT_EQ(mapOf(dir, c.text).valid, c.valid) << c.text;
    // For a summary every coverage must be a count, in lines that follow each other too.
    testfiles::writeBytes(dir.file("in.txt"), "c1\t1\t1\nc1\t2\t7\nc1\t3\t1.5\n");
    openFile in(dir.file("in.txt"));
    EXPECT_TRUE(scanInput(in.fd).valid);
    EXPECT_FALSE(scanInput(in.fd, false, true).valid);
}

// A leading zero before a position's digits changes nothing the walk reads
// ("012" is 12), but the map then finds no line that holds the next
// position's digits as it expects them, and reads every line the general
// way: random tables, mostly of positions one after another, with and
// without faults, must be mapped the same either way.
TEST(InputMap, LinesOfTheNextPositionMappedAsAnyOther) {
    std::mt19937 random(20270104);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    // What a faulty line holds after its position (the seventh fault is the
    // same position again): a coverage that is no count, or is empty, or
    // ends in a carriage return; two fields; four; a count too long for
    // one look and for 64 bits.
    const char* const faults[] = {"\tx", "\t", "", "\t1\r", "\t1\t2", "\t77777777777777777777777777777777777777"};
    testfiles::ScratchDir dir;
    int mapped = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text, padded;
        // One fault in some tables, at most: a table of many is refused whole.
        const int faultAt = chance(40) ? static_cast<int>(random() % 700) : -1;
        int line = 0;
        const int chromosomes = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < chromosomes; ++c) {
            // A name of 24 bytes leaves room for positions of up to four
            // digits; the third chromosome is now and then the first again.
            const std::string chr = chance(10) ? std::string(24, static_cast<char>('n' + c)) : "chr" + std::to_string(c == 2 && chance(5) ? 0 : c);
            std::int64_t pos = chance(50) ? static_cast<std::int64_t>(random() % 1100) : chance(50) ? 9990 : 99990;
            const int lines = static_cast<int>(random() % (chance(20) ? 9000 : 600));
            for (int i = 0; i < lines; ++i, ++line) {
                const bool fault = line == faultAt;
                const int kind = fault ? static_cast<int>(random() % 7) : -1;
                pos += kind == 6 ? 0 : chance(90) ? 1 : 2 + static_cast<std::int64_t>(random() % 3);
                std::string rest = "\t" + std::to_string(random() % (chance(5) ? 100000000 : 60));
                if (kind >= 0 && kind < 6) rest = faults[kind];
                const std::string digits = std::to_string(pos);
                text += chr + "\t" + digits + rest + "\n";
                padded += chr + "\t0" + digits + rest + "\n";
            }
        }
        if (chance(20) && !text.empty()) {  // no last line feed
            text.pop_back();
            padded.pop_back();
        }
        for (bool counts : {false, true}) {
            testfiles::writeBytes(dir.file("a.txt"), text);
            testfiles::writeBytes(dir.file("b.txt"), padded);
            openFile a(dir.file("a.txt")), b(dir.file("b.txt"));
            const inputMap fast = scanInput(a.fd, false, counts), general = scanInput(b.fd, false, counts);
            ASSERT_EQ(fast.valid, general.valid) << "round " << round << (counts ? ", counts" : "");
            if (!fast.valid) continue;
            ++mapped;
            EXPECT_EQ(fast.good, general.good);
            EXPECT_EQ(fast.eof, general.eof);
            ASSERT_EQ(fast.blocks.size(), general.blocks.size());
            for (std::size_t k = 0; k < fast.blocks.size(); ++k) {
                const chromosomeBlock &x = fast.blocks[k], &y = general.blocks[k];
                EXPECT_EQ(x.chr, y.chr);
                EXPECT_EQ(x.first, y.first);
                EXPECT_EQ(x.last, y.last);
                EXPECT_EQ(x.closes, y.closes);
                ASSERT_EQ(x.marks.size(), y.marks.size());
                for (std::size_t m = 0; m < x.marks.size(); ++m) EXPECT_EQ(x.marks[m].pos, y.marks[m].pos);
            }
        }
    }
    // Both kinds of table came up: those mapped, and those refused.
    EXPECT_GT(mapped, 200);
    EXPECT_LT(mapped, 760);
}

// A gzip input is mapped only when every member is whole, checked, and
// small enough to be checked before its text is used, and the text is a
// table the walk merges without a message.
TEST(InputMap, GzipValidOnlyInSmallWholeMembers) {
    const std::string table = "c1\t0\t1\nc1\t5\t2\nc2\t1\t3\n";
    const std::string big = positions(0, 20000, 1);  // over 64 KiB
    std::string damaged = inMembers(big, 4000);
    damaged[damaged.size() - 40] ^= 1;  // in the last member with text
    const struct {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"one small member", testfiles::gzipped(table), true},
        {"members cut inside lines", inMembers(table, 5), true},
        {"blocks of a long table", inMembers(big, 60000), true},
        {"one member over 64 KiB", testfiles::gzipped(big), false},
        {"a member over 64 KiB among small ones", inMembers(table, 5) + testfiles::gzipped(big), false},
        {"a damaged member late", damaged, false},
        {"cut in its last member", inMembers(big, 4000).substr(0, inMembers(big, 4000).size() - 40), false},
        {"plain text under a gzip name", table, false},
        {"an empty file", "", false},
        {"a table out of order", inMembers("c1\t5\t1\nc1\t4\t2\n", 7), false},
        {"gzip inside gzip", testfiles::gzipped(testfiles::gzipped(table)), false},
    };
    testfiles::ScratchDir dir;
    for (const auto& c : cases) EXPECT_EQ(mapOf(dir, c.bytes, true).valid, c.valid) << c.what;
}

TEST(InputMap, BlocksHoldTheirBytesAndPositions) {
    testfiles::ScratchDir dir;
    const inputMap map = mapOf(dir, "c1\t3\t1\nc1\t7\t2\nc22\t0\t3\n");
    ASSERT_TRUE(map.valid);
    ASSERT_EQ(map.blocks.size(), 2u);
    EXPECT_EQ(map.blocks[0].chr, "c1");
    EXPECT_EQ(map.blocks[0].begin, 0u);
    EXPECT_EQ(map.blocks[0].end, 14u);
    EXPECT_EQ(map.blocks[0].first, 3);
    EXPECT_EQ(map.blocks[0].last, 7);
    EXPECT_EQ(map.blocks[1].chr, "c22");
    EXPECT_EQ(map.blocks[1].begin, 14u);
    EXPECT_EQ(map.blocks[1].end, 22u);
    EXPECT_FALSE(map.good);
    EXPECT_TRUE(map.eof);
}

// The holder that reads the input when the run is declined shares the
// descriptor: the scan must not move its offset.
TEST(InputMap, LeavesTheDescriptorOffsetAlone) {
    testfiles::ScratchDir dir;
    testfiles::writeBytes(dir.file("in.txt"), "c1\t0\t1\nc1\t1\t2\n");
    openFile in(dir.file("in.txt"));
    ASSERT_EQ(::lseek(in.fd, 3, SEEK_SET), 3);
    EXPECT_TRUE(scanInput(in.fd).valid);
    EXPECT_EQ(::lseek(in.fd, 0, SEEK_CUR), 3);
}

// A reader started at markBefore meets every line from the position on,
// whichever mark it starts at: in a plain input, and in gzip members or
// BGZF blocks that begin anywhere in a line, in the mark's line or before
// it. BGZF is read by htslib, from the file the map read even once another
// is renamed over its name; other gzip members by the walk's own reader.
TEST(InputMap, ReadFromAMarkFindsEveryLaterLine) {
    testfiles::ScratchDir dir;
    const std::string text = "b\t7\t1\n" + positions(0, 30000, 3) + "d\t4\t1\n";
    for (const char* kind : {"plain", "gzip", "BGZF"}) {
        SCOPED_TRACE(kind);
        const bool plain = kind[0] == 'p', bgzf = kind[0] == 'B';
        if (bgzf)
            testfiles::writeBgzf(dir.file("in.txt"), text, 1001);
        else
            testfiles::writeBytes(dir.file("in.txt"), plain ? text : inMembers(text, 1001));
        openFile in(dir.file("in.txt"));
        const inputMap map = scanInput(in.fd, !plain);
        if (bgzf) {
            testfiles::writeBgzf(dir.file("other.txt"), "d\t1\t1\n");
            ASSERT_EQ(std::rename(dir.file("other.txt").c_str(), dir.file("in.txt").c_str()), 0);
        }
        ASSERT_TRUE(map.valid);
        ASSERT_EQ(map.blocks.size(), 3u);
        const chromosomeBlock& block = map.blocks[1];
        ASSERT_GT(block.marks.size(), 1u);
        EXPECT_EQ(block.begin, 6u);
        EXPECT_EQ(block.end, text.size() - 6);
        EXPECT_EQ(map.blocks[2].end, text.size());
        for (const positionMark& mark : block.marks) {
            EXPECT_LE(mark.sourceText, mark.offset);
            EXPECT_EQ(text.compare(mark.offset, 2, "c\t"), 0);
            if (!plain) {
                EXPECT_LT(mark.offset - mark.sourceText, 1001u);
            }
        }
        if (!plain) {
            const positionMark& mark = block.marks.back();
            EXPECT_EQ(bgzfText::open(in.fd, mark.source, 0, 1) != nullptr, bgzf);
        }
        for (std::int64_t from : {0, 1, 3, 12287, 12288, 12290, 29996, 29997}) {
            std::unique_ptr<pullBuffer> buffer = readFrom(in.fd, map, block, markBefore(block, from));
            std::istream stream(buffer.get());
            lineReader reader(stream, lineReader::anyText);
            std::string_view fields[3];
            std::int64_t first = -1, last = -1;
            while (reader.nextFields(fields)) {
                EXPECT_EQ(fields[0], "c");  // nothing of the blocks around it
                const std::int64_t pos = std::stoll(std::string(fields[1]));
                if (pos >= from && first < 0) first = pos;
                last = pos;
            }
            EXPECT_FALSE(buffer->failed());
            EXPECT_EQ(first, from > 29997 ? -1 : from % 3 == 0 ? from : from + 3 - from % 3) << from;
            EXPECT_EQ(last, 29997) << from;
        }
    }
}

// A region's map starts at the line the index found (the lead, the text
// behind it from the file's first member here) and ends where the walk of
// the region stops reading; it vouches only for what that walk takes
// without a message, up to a read of the text beyond.
TEST(RegionMap, EndsWhereTheRegionsWalkStops) {
    std::string damaged = testfiles::gzipped("c\t9\t1\n");
    damaged[damaged.size() - 8] ^= 1;  // its CRC
    const struct {
        const char* what;
        const char* lead;
        std::string bytes;
        const char* region;
        bool counts;
        bool valid;
        std::int64_t last;
        std::uint64_t end;
        bool closes;
    } cases[] = {
        {"up to another chromosome", "c\t5\t1", inMembers("c\t6\t1\nc\t7\t2\nd\t1\t1\n", 7), "c", false, true, 7, 12, false},
        {"through the first line past the end", "c\t5\t1", inMembers("c\t6\t1\nc\t9\t2\nc\t10\t2\n", 5), "c:1-7", false, true, 9, 12, false},
        {"a lead past the end", "c\t8\t1", inMembers("c\tx\t1\n", 7), "c:1-7", false, true, 8, 0, false},
        {"to the table's end", "c\t5\t1", inMembers("c\t6\t1\n", 4), "c", false, true, 6, 6, true},
        {"a lead alone", "c\t5\t1", inMembers("", 4), "c:5-9", false, true, 5, 0, true},
        {"backwards", "c\t5\t1", inMembers("c\t4\t1\n", 7), "c", false, false, 0, 0, false},
        {"a line of two fields", "c\t5\t1", inMembers("c\t6\nc\t7\t1\n", 7), "c", false, false, 0, 0, false},
        {"a lead on another chromosome", "d\t5\t1", inMembers("c\t6\t1\n", 7), "c", false, false, 0, 0, false},
        {"a lead before the start", "c\t5\t1", inMembers("c\t6\t1\n", 7), "c:6-9", false, false, 0, 0, false},
        {"a coverage that is no count", "c\t5\t1", inMembers("c\t6\tx\n", 7), "c", true, false, 0, 0, false},
        {"a damaged block just past the stop", "c\t5\t1", testfiles::gzipped("d\t1\t1\n") + damaged, "c", false, false, 0, 0, false},
    };
    testfiles::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::writeBytes(dir.file("in.txt.gz"), c.bytes);
        openFile in(dir.file("in.txt.gz"));
        region r;
        std::string why;
        ASSERT_TRUE(parseRegion(c.region, r, why));
        const inputMap map = scanRegion(in.fd, c.lead, 0, r, c.counts);
        ASSERT_EQ(map.valid, c.valid);
        if (!c.valid) continue;
        ASSERT_EQ(map.blocks.size(), 1u);
        EXPECT_EQ(map.blocks[0].last, c.last);
        EXPECT_EQ(map.blocks[0].end, c.end);
        EXPECT_EQ(map.blocks[0].closes, c.closes);
    }
}

namespace {

// Three chromosomes of about 4 MiB of text each, coverage of mixed
// digits so that BGZF keeps a few MiB of it too.
std::string largeTable() {
    std::string text;
    std::uint32_t seed = 7;
    for (const char* chr : {"a", "b", "c"}) {
        for (int pos = 0, i = 0; i < 350000; ++i) {
            seed = seed * 1103515245 + 12345;
            text += std::string(chr) + "\t" + std::to_string(pos) + "\t" + std::to_string(seed >> 16) + "\n";
            pos += 1 + static_cast<int>(seed % 3);
        }
    }
    return text;
}

inputMap mapInPieces(int fd, bool gzip, int wanted, std::size_t& pieces) {
    inputScan scan(fd, gzip, false, wanted);
    pieces = scan.pieceCount();
    for (std::size_t k = scan.pieceCount(); k-- > 0;) scan.scan(k);  // in any order
    return scan.map();
}

}  // namespace

// Cut into pieces, the scan of an input gives the map one scan gives, or
// none when one scan gives none, whichever piece the fault lies in.
TEST(InputMap, PiecesJoinIntoTheMapOfOneScan) {
    const std::string table = largeTable();
    const std::size_t at = table.find('\n', table.size() * 3 / 5) + 1;  // a line start in a middle piece
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"whole", table},
        {"a last line without its line feed", table.substr(0, table.size() - 1)},
        {"a position backwards", table.substr(0, at) + "b\t1\t1\n" + table.substr(at)},
        {"a line of two fields", table.substr(0, at) + "b\t1\n" + table.substr(at)},
        {"a chromosome back again", table + "a\t1\t1\n"},
    };
    testfiles::ScratchDir dir;
    for (const auto& c : cases) {
        for (const bool gzip : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (gzip ? ", BGZF" : ", plain"));
            if (gzip)
                testfiles::writeBgzf(dir.file("in.txt"), c.text);
            else
                testfiles::writeBytes(dir.file("in.txt"), c.text);
            openFile in(dir.file("in.txt"));
            std::size_t pieces = 0;
            const inputMap one = scanInput(in.fd, gzip);
            const inputMap cut = mapInPieces(in.fd, gzip, 8, pieces);
            EXPECT_GT(pieces, 1u);
            ASSERT_EQ(cut.valid, one.valid);
            if (!one.valid) continue;
            EXPECT_EQ(cut.good, one.good);
            EXPECT_EQ(cut.eof, one.eof);
            ASSERT_EQ(cut.blocks.size(), one.blocks.size());
            for (std::size_t b = 0; b < one.blocks.size(); ++b) {
                const chromosomeBlock& x = cut.blocks[b];
                const chromosomeBlock& y = one.blocks[b];
                EXPECT_EQ(x.chr, y.chr);
                EXPECT_EQ(x.begin, y.begin);
                EXPECT_EQ(x.end, y.end);
                EXPECT_EQ(x.first, y.first);
                EXPECT_EQ(x.last, y.last);
                EXPECT_EQ(x.closes, y.closes);
                // Every mark starts a reader at its own line.
                for (const positionMark& mark : x.marks) {
                    std::unique_ptr<pullBuffer> buffer = readFrom(in.fd, cut, x, mark);
                    std::istream stream(buffer.get());
                    lineReader reader(stream, lineReader::anyText);
                    std::string_view fields[3];
                    ASSERT_TRUE(reader.nextFields(fields));
                    EXPECT_EQ(fields[0], x.chr);
                    EXPECT_EQ(std::stoll(std::string(fields[1])), mark.pos);
                }
            }
        }
    }
}
