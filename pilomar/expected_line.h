// expectedLine: the bytes a table's next line starts with when it holds
// the position after the last line's, on the same chromosome.
//
// Nearly every line of a depth table is such a line. Its chromosome, a
// tab, the next position's digits and a tab are known before it is read:
// one compare of 32 bytes tells such a line, and where it ends, without
// splitting it or reading its number. The digits are kept as text and
// counted up in place. Any other line (a gap, another chromosome, a
// position with a sign or leading zeros, a line longer than 32 bytes) is
// not matched and is left to the general reading, which takes or refuses
// it as before: what is matched is exactly what that reading would take
// as the next position.
#ifndef PILOMAR_EXPECTED_LINE_H
#define PILOMAR_EXPECTED_LINE_H

#include "short_bytes.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

class expectedLine {
public:
    // Up to the second tab; the coverage and the line feed must fit in
    // the rest of the 32 bytes.
    static const unsigned mostBytes = 30;

    // After a line of chr at pos: the next one is expected at pos + 1.
    // Not ready when that line's start would be longer than mostBytes.
    void follow(std::string_view chr, std::int64_t pos) {
        length = 0;
        if (pos < 0 || pos == std::numeric_limits<std::int64_t>::max() || chr.size() + 3 > mostBytes) return;
        expected = pos + 1;
        char digits[20];
        unsigned n = 0;
        for (std::uint64_t v = static_cast<std::uint64_t>(expected); v > 0 || n == 0; v /= 10)
            digits[n++] = static_cast<char>('0' + v % 10);
        if (chr.size() + 2 + n > mostBytes) return;
        std::memcpy(text, chr.data(), chr.size());
        digitsAt = static_cast<unsigned>(chr.size()) + 1;
        digitCount = n;
        text[digitsAt - 1] = '\t';
        for (unsigned i = 0; i < n; ++i) text[digitsAt + i] = digits[n - 1 - i];
        text[digitsAt + n] = '\t';
        setLength(digitsAt + n + 1);
    }
    bool ready() const { return length > 0; }
    // The position of the line expected.
    std::int64_t position() const { return expected; }

    // Where the line at p has its line feed, when it starts with the
    // expected bytes and has no third tab; 0 otherwise. The 32 bytes from
    // p must be readable; the caller tells a line feed from a sentinel.
    HOT_INLINE unsigned match(const char* p) const { return (~same32(p) & mask) == 0 ? lineEnd(p, mask) : 0; }
    // The coverage of a line matched, its line feed at end.
    std::string_view coverage(const char* p, unsigned end) const { return std::string_view(p + length, end - length); }

    // Passes lines from p on while they are the expected ones and
    // take(pos, line, end) takes them (pos, the line, its line feed at
    // end), no further than stop, where the caller's data ends; the bytes
    // passed. Counted up in the vector registers while the last digit does
    // not carry: a store of one byte and a load of the 32 over it would
    // wait for each other at every line.
    template <class Take>
    HOT_INLINE std::size_t pass(const char* const start, const char* const stop, Take take) {
        const char* p = start;
#if defined(__SSE2__)
        static const char oneAt[64] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        while (length > 0) {
            // In locals, so that the caller's stores cannot be taken to change them.
            __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
            __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16));
            const unsigned last = digitsAt + digitCount - 1;
            const __m128i bumpLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(oneAt + 32 - last));
            const __m128i bumpHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(oneAt + 48 - last));
            const std::uint32_t startMask = mask;
            std::int64_t pos = expected;
            int room = '9' - text[last];
            bool carry = false;
            for (;;) {
                const unsigned end = (~sameBits(p, low, high) & startMask) == 0 ? lineEnd(p, startMask) : 0;
                if (end == 0 || p + end >= stop || !take(pos, p, end)) break;
                p += end + 1;
                if (pos == std::numeric_limits<std::int64_t>::max()) {
                    length = 0;
                    return static_cast<std::size_t>(p - start);
                }
                ++pos;
                if (room == 0) {
                    carry = true;
                    break;
                }
                --room;
                low = _mm_add_epi8(low, bumpLow);
                high = _mm_add_epi8(high, bumpHigh);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(text), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 16), high);
            expected = pos;
            if (!carry) break;
            carryDigits();
        }
#else
        for (unsigned end; length > 0 && (end = match(p)) != 0 && p + end < stop && take(expected, p, end);) {
            p += end + 1;
            advance();
        }
#endif
        return static_cast<std::size_t>(p - start);
    }

    // The line expected was taken: the next is expected one position on.
    void advance() {
        if (expected == std::numeric_limits<std::int64_t>::max()) {
            length = 0;
            return;
        }
        ++expected;
        carryDigits();
    }

private:
    // The digits of expected - 1 counted up to those of expected.
    void carryDigits() {
        char* digit = text + digitsAt + digitCount;
        while (digit > text + digitsAt && digit[-1] == '9') *--digit = '0';
        if (digit > text + digitsAt) {
            ++digit[-1];
            return;
        }
        // All nines: one digit more, a one and zeros.
        if (length + 1 > mostBytes) {
            length = 0;
            return;
        }
        text[digitsAt] = '1';
        text[digitsAt + digitCount] = '0';
        ++digitCount;
        text[digitsAt + digitCount] = '\t';
        setLength(length + 1);
    }
    // Where the line at p, its first bytes (start) matched, has its line
    // feed; 0 when it has a third tab or is longer than 32 bytes.
    HOT_INLINE static unsigned lineEnd(const char* p, std::uint32_t start) {
        const std::uint32_t ends = match32(p, '\n');
        if (ends == 0) return 0;
        const unsigned end = static_cast<unsigned>(__builtin_ctz(ends));
        const std::uint32_t coverageTabs = match32(p, '\t') & ~start & ((std::uint32_t(1) << end) - 1);
        return coverageTabs == 0 ? end : 0;
    }
    void setLength(unsigned n) {
        length = n;
        mask = (std::uint32_t(1) << n) - 1;
    }
#if defined(__SSE2__)
    // Bit i is set where p[i] is byte i of low and high, the 32 bytes expected.
    HOT_INLINE static std::uint32_t sameBits(const char* p, __m128i low, __m128i high) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a0, low))) |
               static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a1, high))) << 16;
    }
#endif
    // Bit i is set where p[i] is text[i].
    HOT_INLINE std::uint32_t same32(const char* p) const {
#if defined(__SSE2__)
        return sameBits(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)));
#else
        std::uint32_t marks = 0;
        for (int i = 0; i < 32; ++i)
            if (p[i] == text[i]) marks |= std::uint32_t(1) << i;
        return marks;
#endif
    }

    char text[32] = {};
    std::uint32_t mask = 0;
    unsigned length = 0;  // 0: nothing expected
    unsigned digitsAt = 0, digitCount = 0;
    std::int64_t expected = 0;
};

#endif
