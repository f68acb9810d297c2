// The map of a plain input and reading it from a chosen position.
#include "input_seek.h"

#include "line_reader.h"
#include "test_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <istream>
#include <string>

namespace {

struct openFile {
    explicit openFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY)) {}
    ~openFile() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

inputMap mapOf(const testfiles::ScratchDir& dir, const std::string& text) {
    testfiles::writeBytes(dir.file("in.txt"), text);
    openFile in(dir.file("in.txt"));
    return scanInput(in.fd);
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
    };
    testfiles::ScratchDir dir;
    for (const auto& c : cases) EXPECT_EQ(mapOf(dir, c.text).valid, c.valid) << c.text;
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

// A reader started at offsetBefore meets every line from the position on,
// whichever mark it starts at.
TEST(InputMap, ReadFromAMarkFindsEveryLaterLine) {
    testfiles::ScratchDir dir;
    std::string text;
    for (int pos = 0; pos < 30000; pos += 3) text += "c\t" + std::to_string(pos) + "\t1\n";
    testfiles::writeBytes(dir.file("in.txt"), text);
    openFile in(dir.file("in.txt"));
    const inputMap map = scanInput(in.fd);
    ASSERT_TRUE(map.valid);
    ASSERT_GT(map.blocks[0].marks.size(), 1u);
    for (std::int64_t from : {0, 1, 3, 12287, 12288, 12290, 29996}) {
        const std::uint64_t offset = markBefore(map.blocks[0], from).offset;
        rangeBuffer buffer(in.fd, offset, map.blocks[0].end);
        std::istream stream(&buffer);
        lineReader reader(stream, lineReader::anyText);
        std::string_view fields[3];
        std::int64_t first = -1;
        while (reader.nextFields(fields)) {
            const std::int64_t pos = std::stoll(std::string(fields[1]));
            if (pos >= from) {
                first = pos;
                break;
            }
        }
        EXPECT_EQ(first, from % 3 == 0 ? from : from + 3 - from % 3) << from;
    }
}
