// The merged table as the writer assembles it: the position text counted up
// in place must always read as the number itself, and the lines must be
// those of the table format whatever the block boundaries.
#include "table_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(PositionText, ReadsAsTheNumberWhetherCountedOrSet) {
    positionText text;
    // Runs across carries into a new digit, and jumps down and up between
    // them, so stale digits left of a shorter number would show.
    const std::int64_t starts[] = {0, 95, 9990, 123456, 5, 99999, 7, 999999999999999990};
    for (std::int64_t start : starts) {
        for (std::int64_t pos = start; pos < start + 30; ++pos)
            ASSERT_EQ(text.of(pos), std::to_string(pos)) << "counting from " << start;
    }
    // A shorter number counted up next to the nines of a longer one.
    for (const auto& seq : {std::vector<std::int64_t>{1999999, 9, 10, 11},
                            std::vector<std::int64_t>{99, 98, 99, 100, 9, 10}}) {
        for (std::int64_t pos : seq) ASSERT_EQ(text.of(pos), std::to_string(pos));
    }
    // The last position, then a jump back (two regions); under UBSan a
    // next position computed from it would overflow.
    const std::int64_t last = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t pos : {last - 1, last, std::int64_t(1), std::int64_t(2), last})
        ASSERT_EQ(text.of(pos), std::to_string(pos));
    std::mt19937_64 rng(5);
    for (int i = 0; i < 10000; ++i) {
        const std::int64_t pos = static_cast<std::int64_t>(rng() % 2000000);
        ASSERT_EQ(text.of(pos), std::to_string(pos));
        ASSERT_EQ(text.of(pos + 1), std::to_string(pos + 1));
    }
}

}  // namespace
