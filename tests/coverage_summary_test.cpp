// The summary columns against a plain model (sort, then count), and the
// coverage texts that the summary takes as counts.
#include "coverage_count.h"
#include "coverage_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Expects at least one record: with none, the median index below would wrap around and the
// divisions would be by zero.
std::string modelColumns(const vecCovRegister& records, const std::vector<std::uint64_t>& thresholds) {
    std::vector<std::uint64_t> values;
    // 128 bits wide because two counts near 2^64 - 1 already overflow a 64-bit sum; it is rounded
    // to double only once, at the division.
    unsigned __int128 sum = 0;
    for (const covRegister& r : records) {
        values.push_back(r.state == CRVALID ? r.count : 0);
        sum += values.back();
    }
    std::sort(values.begin(), values.end());
    const double n = static_cast<double>(values.size());
    char text[400];
    // The median is the lower of the two middle values when their number is even: four values give
    // index (4 - 1) / 2 = 1.
    std::snprintf(text, sizeof text, "\t%.4f\t%llu", static_cast<double>(sum) / n,
                  static_cast<unsigned long long>(values[(values.size() - 1) / 2]));
    std::string columns = text;
    for (const std::uint64_t x : thresholds) {
        // Counts values equal to the threshold too, and relies on the sort above. For values 0, 5,
        // 5, 9 and x = 5, lower_bound stops at index 1, so 3 of 4 gives 0.7500.
        const auto over = values.end() - std::lower_bound(values.begin(), values.end(), x);
        std::snprintf(text, sizeof text, "\t%.4f", static_cast<double>(over) / n);
        columns += text;
    }
    return columns;
}

std::string columnsOf(coverageSummary& summary, const vecCovRegister& records) {
    std::string text(summary.maxColumnsLength(), '\0');
    // What writeColumns returns marks the end of the text, so the unused zero bytes of the buffer
    // are cut off before the comparison.
    return std::string(&text[0], summary.writeColumns(records, &text[0]));
}

// Coverage of a position in one of a few shapes: low, around the
// histogram's edge at 256, anywhere up to 2^64 - 1, or all the same.
std::uint64_t coverage(std::mt19937_64& random, int shape) {
    switch (shape) {
        case 0: return random() % 40;
        case 1: return 240 + random() % 40;
        // Shifting by 0 to 63 bits spreads the values over all magnitudes; a plain draw would
        // nearly always be huge.
        case 2: return random() >> (random() % 64);
        default: return 17;
    }
}

}  // namespace

// One summary object over many positions: what a position leaves behind
// must not reach the next. Inputs without a record count as 0.
TEST(CoverageSummary, MatchesTheModel) {
    // The fixed seed makes a failing position come up again on the next run.
    std::mt19937_64 random(2026);
    const std::vector<std::vector<std::uint64_t>> lists = {
        {1, 5, 10, 15, 20, 25, 30, 50, 100}, {0}, {255, 256, 257}, {0, 1, 1000, UINT64_MAX}};
    for (const auto& thresholds : lists) {
        coverageSummary summary(thresholds);
        for (int position = 0; position < 3000; ++position) {
            // Never 0, as the model needs a record. Every tenth position may be far larger, so
            // small positions follow large ones in the same summary object.
            const size_t n = 1 + random() % (position % 10 == 0 ? 2500 : 40);
            const int shape = static_cast<int>(random() % 4);
            vecCovRegister records(n);
            for (covRegister& r : records) {
                // About one record in eight leaves the position's shape, which mixes outliers into
                // otherwise uniform counts.
                r.count = coverage(random, random() % 8 == 0 ? 2 : shape);
                // The count stays set on these records, so a summary that ignored the state would
                // differ from the model.
                r.state = random() % 5 == 0 ? CRJUSTCLOSED : CRVALID;
            }
            ASSERT_EQ(columnsOf(summary, records), modelColumns(records, thresholds))
                << n << " inputs, shape " << shape << ", position " << position;
        }
    }
}

TEST(CoverageSummary, HeaderFollowsTheThresholds) {
    EXPECT_EQ(coverageSummary({1, 5, 10, 15, 20, 25, 30, 50, 100}).header(),
              "#chrom\tpos\tmean\tmedian\tover_1\tover_5\tover_10\tover_15\tover_20\tover_25\tover_30"
              "\tover_50\tover_100\n");
    EXPECT_EQ(coverageSummary({0, 18446744073709551615ULL}).header(),
              "#chrom\tpos\tmean\tmedian\tover_0\tover_18446744073709551615\n");
}

// Each text as the line reader holds it, with readable bytes behind it.
TEST(CoverageCount, DigitsOnlyUpTo64Bits) {
    struct {
        const char* text;
        bool count;
        std::uint64_t value;
    } const cases[] = {
        {"0", true, 0},
        {"7", true, 7},
        {"007", true, 7},
        {"12345678", true, 12345678},
        {"123456789", true, 123456789},
        {"1234567890123456", true, 1234567890123456},
        {"12345678901234567", true, 12345678901234567},
        {"18446744073709551615", true, 18446744073709551615ULL},
        {"000000000000000000000000018446744073709551615", true, 18446744073709551615ULL},
        {"18446744073709551616", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1.5", false, 0},
        {"1e3", false, 0},
        {"3x", false, 0},
        {"1234567x", false, 0},
        {"12345678x", false, 0},
        {"x2345678901234567", false, 0},
        {"1\r", false, 0},
    };
    for (const auto& c : cases) {
        // The digits after the newline would change the result if a reader took bytes past the end
        // of its text as part of the number.
        const std::string padded = std::string(c.text) + "\n12345678";
        std::uint64_t value = 0, plain = 0;
        // The view points into padded and covers the text alone; for the empty text it has length
        // 0 but still a valid address.
        const std::string_view text(padded.data(), std::strlen(c.text));
        EXPECT_EQ(readPaddedCount(text, value), c.count) << '"' << c.text << '"';
        EXPECT_EQ(readCount(text, plain), c.count) << '"' << c.text << '"';
        // After a rejected text the output value is left unchecked, so the 0 in those rows
        // promises nothing.
        if (c.count) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(plain, c.value) << c.text;
        }
    }
}
