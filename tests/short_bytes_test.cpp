// The overlapping-load copies and compares must behave like memcpy and
// memcmp for every length, with a difference at every offset.
#include "short_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShortBytes, CopyMatchesMemcpyForEveryLength) {
    for (size_t n = 0; n <= 40; ++n) {
        std::string from(n, '\0');
        for (size_t i = 0; i < n; ++i) from[i] = static_cast<char>('a' + i % 26);
        std::string to(n + 2, '#');
        copyShort(&to[1], from.data(), n);
        EXPECT_EQ(to, "#" + from + "#") << "length " << n;
    }
}

TEST(ShortBytes, CompareSeesADifferenceAtEveryOffset) {
    for (size_t n = 0; n <= 40; ++n) {
        const std::string a(n, 'x');
        EXPECT_TRUE(sameShort(a, std::string(n, 'x'))) << "length " << n;
        EXPECT_FALSE(sameShort(a, std::string(n + 1, 'x'))) << "length " << n;
        for (size_t i = 0; i < n; ++i) {
            std::string b = a;
            b[i] = 'y';
            EXPECT_FALSE(sameShort(a, b)) << "length " << n << " offset " << i;
        }
    }
}

}  // namespace
