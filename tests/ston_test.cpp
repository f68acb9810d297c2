// ston must read exactly what formatted stream extraction reads; the
// stream itself is the oracle.
#include "cov_register.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

namespace {

int streamExtraction(const std::string& text) {
    std::istringstream ss(text);
    int value = 0;  // extraction leaves it untouched when nothing starts
    ss >> value;
    return value;
}

TEST(Ston, ReadsLikeFormattedExtraction) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"5", 5},
        {"12abc", 12},
        {"3.7", 3},
        {"1e5", 1},
        {"0x10", 0},
        {"pos", 0},
        {"-", 0},
        {"+", 0},
        {"", 0},
        {"   ", 0},
        {" 42", 42},
        {"\r\v\f\n42", 42},
        {"+17", 17},
        {"-1", -1},
        {"- 1", 0},
        {"+-1", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"-99999999999999999999999", -2147483647 - 1},
        {"12 34", 12},
        {"\xa0" "5", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ston<int>(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(ston<int>(c.text), streamExtraction(c.text)) << '"' << c.text << '"';
    }
}

TEST(Ston, AgreesWithTheStreamOnGeneratedTexts) {
    // Texts built from the characters that matter to the parser, biased
    // towards long digit runs so the limits are crossed often.
    const std::string alphabet = "0123456789012345678901234567890123456789+- \t\r\nx.e\x80";
    std::mt19937 rng(20261221);
    std::uniform_int_distribution<size_t> length(0, 24);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        for (size_t n = length(rng); n > 0; --n) text += alphabet[pick(rng)];
        ASSERT_EQ(ston<int>(text), streamExtraction(text)) << '"' << text << '"';
    }
}

TEST(Ston, WorksForOtherSignedWidths) {
    EXPECT_EQ(ston<long long>("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(ston<long long>("9223372036854775808"), INT64_MAX);
    EXPECT_EQ(ston<short>("40000"), 32767);
}

// Positions: 64 bits exactly, and a number beyond them is refused rather
// than clamped; everything within the int range reads as ston<int> reads it.
TEST(ReadPosition, SixtyFourBitsExactlyAndNothingBeyond) {
    const struct {
        const char* text;
        bool inRange;
        std::int64_t value;
    } cases[] = {
        {"3100000000", true, 3100000000},
        {"2147483648", true, 2147483648},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, INT64_MAX},
        {"-9223372036854775809", false, INT64_MIN},
        {"99999999999999999999999abc", false, INT64_MAX},
        {" +12x", true, 12},
        {"pos", true, 0},
    };
    for (const auto& c : cases) {
        uint64l_t pos = 1;
        EXPECT_EQ(readPosition(c.text, pos), c.inRange) << c.text;
        EXPECT_EQ(signedPos(pos), c.value) << c.text;
    }
    for (const char* text : {"0", "2147483647", "-2147483648", " 42abc", "-1", ""}) {
        uint64l_t pos;
        ASSERT_TRUE(readPosition(text, pos));
        EXPECT_EQ(signedPos(pos), ston<int>(text)) << '"' << text << '"';
    }
}

// The word-at-a-time reading must agree with the plain one on every text,
// whatever bytes follow it in the buffer.
TEST(ReadPosition, PaddedReadingAgreesWithThePlainOne) {
    const std::string alphabet = "0123456789012345678901234567890123456789+- x/:\t";
    std::mt19937 rng(42);
    std::uniform_int_distribution<size_t> length(0, 20);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    for (int i = 0; i < 300000; ++i) {
        std::string buffer;
        const size_t n = length(rng);
        for (size_t k = 0; k < n; ++k) buffer += alphabet[pick(rng)];
        if (i % 3 == 0)  // mostly plain digits, as real positions are
            for (char& c : buffer) c = static_cast<char>('0' + anyByte(rng) % 10);
        for (int k = 0; k < 8; ++k) buffer += static_cast<char>(anyByte(rng));
        const std::string_view text(buffer.data(), n);
        uint64l_t plain = 1, padded = 2;
        const bool plainOk = readPosition(text, plain);
        ASSERT_EQ(readPaddedPosition(text, padded), plainOk) << '"' << text << '"';
        ASSERT_EQ(padded, plain) << '"' << text << '"';
    }
}

}  // namespace
