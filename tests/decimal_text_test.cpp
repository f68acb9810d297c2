// The summary's hand-written numbers against printf, which they replace.
#include "decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

std::string fixed4(double value) {
    char text[fixed4MaxLength + 1];
    return std::string(text, writeFixed4(value, text));
}

std::string printed(double value) {
    char text[fixed4MaxLength + 1];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

}  // namespace

// Means and shares are sums over counts of inputs; ties at the fifth
// decimal (k / 2^s) must round to even as printf does; then the edges of
// the number range and random bit patterns.
TEST(DecimalText, Fixed4IsPrintfs) {
    for (unsigned n = 1; n <= 2100; n += (n < 64 ? 1 : 37))
        for (unsigned k = 0; k <= 3 * n; ++k) {
            const double v = static_cast<double>(k) / n;
            ASSERT_EQ(fixed4(v), printed(v)) << k << "/" << n;
        }
    for (int s = 1; s <= 40; ++s)
        for (unsigned k = 0; k < 4096; ++k) {
            const double v = std::ldexp(static_cast<double>(k), -s);
            ASSERT_EQ(fixed4(v), printed(v)) << k << " * 2^-" << s;
        }
    const double edges[] = {0.0, 0.00005, 0.00015, 0.99995, 1.0, 9999.99995, 4503599627370495.5,
                            9007199254740993.0, 18446744073709551615.0, 1e19, 1e30, 1e300,
                            std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min()};
    for (const double v : edges) EXPECT_EQ(fixed4(v), printed(v)) << v;
    std::mt19937_64 random(20);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random() & 0x7fefffffffffffffULL;  // finite, not negative
        double v;
        std::memcpy(&v, &bits, sizeof v);
        ASSERT_EQ(fixed4(v), printed(v)) << bits;
        const double mean = static_cast<double>(random() >> (random() % 64)) / (1 + random() % 5000);
        ASSERT_EQ(fixed4(mean), printed(mean)) << mean;
    }
}

TEST(DecimalText, CountIsToString) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t v = i < 1000 ? static_cast<std::uint64_t>(i) : random() >> (random() % 64);
        char text[20];
        ASSERT_EQ(std::string(text, writeCount(v, text)), std::to_string(v));
    }
    char text[20];
    EXPECT_EQ(std::string(text, writeCount(UINT64_MAX, text)), "18446744073709551615");
}
