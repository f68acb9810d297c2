// One coverage record of one input, and the conversion of its position.
//
// ston gives exactly what formatted stream extraction gives (blanks
// skipped, an optional sign, digits up to the first other character,
// clamped to the type's limits, 0 when no number starts) without building
// a stream per call: it runs once for every line of every input. Positions
// are read as 64-bit numbers, and one beyond that range is an error, never
// a clamped value.
#ifndef PILOMAR_COV_REGISTER_H
#define PILOMAR_COV_REGISTER_H

#include "short_bytes.h"
#include "types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

const int CRJUSTCLOSED = 0;  // holds no line
const int CRCLOSED = 1;      // the input has ended
const int CRVALID = 2;       // holds a data line the walk has not used yet

struct covRegister {
    std::string chr;
    uint64l_t pos = 0;  // a signed 64-bit number, kept as its bit pattern
    std::string cov;    // the text as it stands, never converted
    int state = CRJUSTCLOSED;

    // Back to the empty record; the strings keep their storage.
    void clear() {
        chr.clear();
        pos = 0;
        cov.clear();
        state = CRJUSTCLOSED;
    }
};

typedef std::vector<covRegister> vecCovRegister;

// to = text. Coverage texts mostly keep their length from one record to
// the next, and then the bytes are overwritten in place: no call into the
// string's general assign for nearly every record.
HOT_INLINE void setText(std::string& to, std::string_view text) {
    if (to.size() == text.size())
        copyShort(&to[0], text.data(), text.size());
    else
        to.assign(text.data(), text.size());
}

// Chromosome names are compared at every step of the walk.
HOT_INLINE bool sameName(std::string_view a, std::string_view b) { return sameShort(a, b); }

// The position of a record as the signed number it was read as.
inline std::int64_t signedPos(uint64l_t pos) { return static_cast<std::int64_t>(pos); }

// Reads str as formatted extraction reads a T into value; false when the
// number lies beyond T's range, value then being the nearest limit.
template <class T>
bool stonInRange(std::string_view str, T& value) {
    static_assert(std::is_integral<T>::value && std::is_signed<T>::value,
                  "ston reads signed integers");
    typedef typename std::make_unsigned<T>::type U;
    const char* p = str.data();
    const char* end = p + str.size();
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';

    // The largest magnitude the sign allows, split so no digit can overflow.
    const U limit = negative ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max());
    const U cutoff = limit / 10;
    const U cutlim = limit % 10;
    U magnitude = 0;
    // Up to digits10 digits cannot reach the limit: no checks for those.
    const char* const start = p;
    const char* const unchecked =
        p + std::min<std::ptrdiff_t>(end - p, std::numeric_limits<T>::digits10);
    for (; p != unchecked && static_cast<unsigned char>(*p - '0') < 10; ++p)
        magnitude = magnitude * 10 + static_cast<U>(*p - '0');
    bool digits = p != start, overflow = false;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        const U d = static_cast<U>(*p - '0');
        if (magnitude > cutoff || (magnitude == cutoff && d > cutlim))
            overflow = true;
        else if (!overflow)
            magnitude = magnitude * 10 + d;
    }
    if (!digits) {
        value = 0;
    } else if (overflow) {
        value = negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    } else if (!negative) {
        value = static_cast<T>(magnitude);
    } else {
        value = magnitude == limit ? std::numeric_limits<T>::min()
                                   : static_cast<T>(-static_cast<T>(magnitude));
    }
    return !overflow;
}

template <class T>
T ston(std::string_view str) {
    T value;
    stonInRange(str, value);
    return value;
}

// The value of the n digits at p (1 <= n <= 8), eight bytes at p being
// readable; false when any of the n bytes is no digit. The bytes are
// worked on as one 64-bit word: pairs, then fours, then all eight.
HOT_INLINE bool eightDigits(const char* p, size_t n, std::uint64_t& value) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const unsigned pad = static_cast<unsigned>(8 * (8 - n));
    // The digits to the top bytes (the first one most significant, as in
    // a little-endian load of eight digits), '0' below them.
    w = (w << pad) | (0x3030303030303030ULL & ((std::uint64_t(1) << pad) - 1));
    const std::uint64_t highs = 0xF0F0F0F0F0F0F0F0ULL;
    if ((w & highs) != 0x3030303030303030ULL || ((w + 0x0606060606060606ULL) & highs) != 0x3030303030303030ULL)
        return false;
    w -= 0x3030303030303030ULL;
    w = (w * 10) + (w >> 8);
    w = (((w & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
         (((w >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
    value = w;
    return true;
}

// The value of the n digits at p (1 <= n <= 16), eight bytes after them
// being readable; false for any other n, or when a byte is no digit.
HOT_INLINE bool upToSixteenDigits(const char* p, size_t n, std::uint64_t& value) {
    std::uint64_t high, low;
    if (n - 1 < 8) return eightDigits(p, n, value);
    if (n - 9 < 8 && eightDigits(p, n - 8, high) && eightDigits(p + n - 8, 8, low)) {
        value = high * 100000000 + low;
        return true;
    }
    return false;
}

// A position text as the walk reads it: a 64-bit signed number, exactly;
// false for a number beyond that range.
inline bool readPosition(std::string_view text, uint64l_t& pos) {
    std::int64_t value;
    const bool inRange = stonInRange(text, value);
    pos = static_cast<uint64l_t>(value);
    return inRange;
}

// readPosition for a text with at least eight readable bytes after it, as
// the line reader's buffer has: nearly every position is 1 to 16 plain
// digits, read a word at a time.
HOT_INLINE bool readPaddedPosition(std::string_view text, uint64l_t& pos) {
    std::uint64_t value;
    if (upToSixteenDigits(text.data(), text.size(), value)) {
        pos = value;
        return true;
    }
    return readPosition(text, pos);
}

#endif
