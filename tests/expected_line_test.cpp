// Lines that hold the position after the line before them, passed without
// being split.
#include "expected_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The text with the padding a read block keeps behind its data.
struct paddedText {
    explicit paddedText(const std::string& text) : bytes(text + std::string(32, '\n')), size(text.size()) {}
    const char* begin() const { return bytes.data(); }
    const char* end() const { return bytes.data() + size; }
    std::string bytes;
    std::size_t size;
};

// The positions and coverages pass takes from text after a line of chr at pos.
std::vector<std::string> passed(const std::string& chr, std::int64_t pos, const std::string& text,
                                std::size_t* bytes = nullptr) {
    expectedLine expected;
    expected.follow(chr, pos);
    std::vector<std::string> taken;
    const paddedText in(text);
    const std::size_t n = expected.pass(in.begin(), in.end(), [&](std::int64_t at, const char* line, unsigned end) {
        taken.push_back(std::to_string(at) + ":" + std::string(expected.coverage(line, end)));
        return true;
    });
    if (bytes) *bytes = n;
    return taken;
}

}  // namespace

// Every count-up, through the carries of 9, 99, ... 999999, is the next line's text.
TEST(ExpectedLine, CountsThroughEveryCarry) {
    std::string text;
    for (int pos = 1; pos <= 1100000; ++pos) text += "chr7\t" + std::to_string(pos) + "\t" + std::to_string(pos % 97) + "\n";
    text += "chr7\t1100002\t1\n";  // a gap ends the pass
    std::size_t bytes = 0;
    const std::vector<std::string> taken = passed("chr7", 0, text, &bytes);
    ASSERT_EQ(taken.size(), 1100000u);
    for (int pos : {1, 9, 10, 99, 100, 999999, 1000000, 1100000})
        EXPECT_EQ(taken[static_cast<std::size_t>(pos - 1)], std::to_string(pos) + ":" + std::to_string(pos % 97));
    EXPECT_EQ(bytes, text.size() - std::string("chr7\t1100002\t1\n").size());
}

// What the general reading must decide is never passed.
TEST(ExpectedLine, PassesOnlyTheNextPositionsThreeFieldLines) {
    const struct {
        const char* text;
        std::size_t taken;
    } cases[] = {
        {"c\t5\t1\nc\t6\t\n", 2},       // an empty coverage
        {"c\t5\t1\nc\t7\t1\n", 1},      // a gap
        {"c\t5\t1\nd\t6\t1\n", 1},      // another chromosome
        {"cc\t5\t1\n", 0},              // a name the expected one starts
        {"c\t05\t1\n", 0},              // leading zeros: for the general reading
        {"c\t+5\t1\n", 0},
        {"c\t5\t1\tx\n", 0},            // four fields
        {"c\t5\n", 0},                  // two
        {"c\t5\t1\r\n", 1},             // a carriage return is the coverage's, as the general reading has it
        {"c\t5\t123456789012345678901234567890\n", 0},  // longer than one look
        {"c\t5\t1", 0},                 // no line feed before the data's end
    };
    for (const auto& c : cases) EXPECT_EQ(passed("c", 4, c.text).size(), c.taken) << c.text;
}

// A line the caller refuses stops the pass before it, and the next pass
// expects that line again.
TEST(ExpectedLine, StopsWhereTheCallerDoes) {
    expectedLine expected;
    expected.follow("c", 9);
    const paddedText in("c\t10\t1\nc\t11\t2\nc\t12\t3\n");
    auto upTo11 = [](std::int64_t pos, const char*, unsigned) { return pos <= 11; };
    const std::size_t first = expected.pass(in.begin(), in.end(), upTo11);
    EXPECT_EQ(first, 14u);
    EXPECT_EQ(expected.position(), 12);
    auto any = [](std::int64_t, const char*, unsigned) { return true; };
    EXPECT_EQ(expected.pass(in.begin() + first, in.end(), any), 7u);
}

// Names and positions too long to leave room for a coverage in one look.
TEST(ExpectedLine, NotReadyForTooLongAStart) {
    expectedLine expected;
    expected.follow(std::string(27, 'c'), 8);
    EXPECT_TRUE(expected.ready());  // 27 + tab + "9" + tab
    expected.follow(std::string(27, 'c'), 9);
    EXPECT_FALSE(expected.ready());
    expected.follow("c", INT64_MAX);
    EXPECT_FALSE(expected.ready());
    expected.follow("c", INT64_MAX - 1);
    ASSERT_TRUE(expected.ready());
    EXPECT_EQ(expected.position(), INT64_MAX);
}
