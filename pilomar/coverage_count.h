// The coverage of a record as a count, for the summary: digits only, a
// whole number from 0 to 2^64 - 1.
//
// Anything else is no count: a sign, a blank, a fraction, an empty field,
// or a number beyond 64 bits (never clamped, so a summary is either exact
// or not written). The short texts that nearly every coverage is are read
// a word at a time, as positions are.
#ifndef PILOMAR_COVERAGE_COUNT_H
#define PILOMAR_COVERAGE_COUNT_H

#include "cov_register.h"

#include <cstdint>
#include <string_view>

// Any length, every byte checked; a region's positions are read so too.
inline bool readCount(std::string_view text, std::uint64_t& count) {
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        const unsigned d = static_cast<unsigned char>(c - '0');
        if (d > 9 || __builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, d, &value))
            return false;
    }
    count = value;
    return true;
}

// readCount for a text with at least eight readable bytes after it, as
// the line reader's buffer has.
HOT_INLINE bool readPaddedCount(std::string_view text, std::uint64_t& count) {
    const size_t n = text.size();
    if (n - 1 < 2) {  // the usual one or two digits, without the word's shifts
        const unsigned first = static_cast<unsigned char>(text[0] - '0');
        const unsigned last = static_cast<unsigned char>(text[n - 1] - '0');
        if (first > 9 || last > 9) return false;
        count = n == 1 ? first : first * 10 + last;
        return true;
    }
    if (n <= 16) return upToSixteenDigits(text.data(), n, count);
    return readCount(text, count);
}

#endif
