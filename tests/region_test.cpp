// Region texts: the two forms that are taken, and every way a text is
// refused, each with the line that says why.
#include "region.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "chr start end" for a region taken, or the reason it was refused.
std::string read(const std::string& text) {
    // Folding both outcomes into one string lets a single comparison check the verdict together
    // with the values or the reason.
    region r;
    std::string why;
    if (!parseRegion(text, r, why)) return "refused: " + why;
    return r.chr + " " + std::to_string(r.start) + " " + std::to_string(r.end);
}

// A chromosome alone runs from 0 to 9223372036854775807, the largest signed 64-bit value; a
// written range starts at 1 or later.
TEST(Region, TakesChromosomeAloneAndRanges) {
    EXPECT_EQ(read("chr1"), "chr1 0 9223372036854775807");
    EXPECT_EQ(read("chr1:1-1"), "chr1 1 1");
    EXPECT_EQ(read("chr1:10-200"), "chr1 10 200");
    EXPECT_EQ(read("chr1:5-9223372036854775807"), "chr1 5 9223372036854775807");
    // Leading zeros don't count against a number: the end has more digits than the largest
    // position, yet its value is 10.
    EXPECT_EQ(read("chr1:007-00000000000000000000010"), "chr1 7 10");
    // The range is what follows the last colon.
    EXPECT_EQ(read("HLA-A*01:01:3-4"), "HLA-A*01:01 3 4");
    // Without a colon there is no range, so the hyphen belongs to the name.
    EXPECT_EQ(read("chr-1"), "chr-1 0 9223372036854775807");
}

// The two large ends test overflow. 9223372036854775808 is one past the largest position.
// 18446744073709551617 is 2^64 + 1, which would wrap round to 1 in 64 bits and pass as the range
// 1-1. Signs, spaces and trailing characters are refused rather than skipped, and a lone position
// such as chr1:5 is no range. A sound range after an empty name gets a reason of its own.
TEST(Region, RefusesWhatIsNotARegion) {
    const char* const cases[][2] = {
        {"", "refused: the region is empty"},
        {"chr1:10-5", "refused: 'chr1:10-5' ends before it starts"},
        {"chr1:x-9", "refused: 'chr1:x-9' is not CHR or CHR:START-END with positions from 1"},
        {"chr1:-", "refused: 'chr1:-' is not CHR or CHR:START-END with positions from 1"},
        {"chr1:", "refused: 'chr1:' is not CHR or CHR:START-END with positions from 1"},
        {"chr1:5", "refused: 'chr1:5' is not CHR or CHR:START-END with positions from 1"},
        {"chr1:0-5", "refused: 'chr1:0-5' is not CHR or CHR:START-END with positions from 1"},
        {"chr1:+1-5", "refused: 'chr1:+1-5' is not CHR or CHR:START-END with positions from 1"},
        {"chr1:1-5x", "refused: 'chr1:1-5x' is not CHR or CHR:START-END with positions from 1"},
        {"chr1:1--5", "refused: 'chr1:1--5' is not CHR or CHR:START-END with positions from 1"},
        {"chr1:1-9223372036854775808",
         "refused: 'chr1:1-9223372036854775808' is not CHR or CHR:START-END with positions from 1"},
        {"chr1: 1-5", "refused: 'chr1: 1-5' is not CHR or CHR:START-END with positions from 1"},
        {"chr1:1-5 ", "refused: 'chr1:1-5 ' is not CHR or CHR:START-END with positions from 1"},
        {"chr1:1-18446744073709551617",
         "refused: 'chr1:1-18446744073709551617' is not CHR or CHR:START-END with positions from 1"},
        {":1-5", "refused: ':1-5' names no chromosome"},
    };
    // The text is added to the failure message to tell which row failed.
    for (const auto& c : cases) EXPECT_EQ(read(c[0]), c[1]) << c[0];
}

}  // namespace
