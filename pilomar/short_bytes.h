// copyShort, sameShort and findShort: memcpy, memcmp and memchr for the
// few-byte texts of the hot loop; match16 marks one byte value in 16 at
// once, for the line scan.
//
// Chromosome names, positions and coverage texts are mostly under 16
// bytes; two overlapping fixed-size loads cover any such length without
// the call that memcpy and memcmp cost, and a search tests words.
#ifndef PILOMAR_SHORT_BYTES_H
#define PILOMAR_SHORT_BYTES_H

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// These run several times for every record: the compiler must not decide
// to call them instead.
#if defined(__GNUC__)
#define HOT_INLINE inline __attribute__((always_inline))
#else
#define HOT_INLINE inline
#endif

// Sizes are tested smallest first, one compare each (n - k < m is
// k <= n < k + m for unsigned n): coverage texts are mostly 1 to 3 bytes.
HOT_INLINE void copyShort(char* __restrict to, const char* __restrict from, size_t n) {
    if (n - 1 < 3) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    } else if (n - 4 < 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n - 8 < 9) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n > 16) {
        std::memcpy(to, from, n);
    }
}

template <class Word>
inline Word loadWord(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The first c in [p, end), or end. Eight bytes are tested at a time with
// the classic zero-byte trick: fields are too short for a memchr call to
// pay off.
HOT_INLINE const char* findShort(const char* p, const char* end, char c) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const std::uint64_t ones = 0x0101010101010101ULL;
    const std::uint64_t highs = 0x8080808080808080ULL;
    for (; end - p >= 8; p += 8) {
        const std::uint64_t word = loadWord<std::uint64_t>(p) ^ (ones * static_cast<unsigned char>(c));
        const std::uint64_t zeros = (word - ones) & ~word & highs;  // lowest is exact
        if (zeros != 0) return p + __builtin_ctzll(zeros) / 8;
    }
#endif
    while (p != end && *p != c) ++p;
    return p;
}

// Bit i is set where p[i] is c, for the 16 bytes from p, which must all be
// readable.
HOT_INLINE unsigned match16(const char* p, char c) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
#else
    unsigned marks = 0;
    for (int i = 0; i < 16; ++i)
        if (p[i] == c) marks |= 1u << i;
    return marks;
#endif
}

// The same for the 32 bytes from p.
HOT_INLINE std::uint32_t match32(const char* p, char c) {
    return match16(p, c) | std::uint32_t(match16(p + 16, c)) << 16;
}

HOT_INLINE bool sameShort(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (n - 4 < 4)  // chr1, chr22, chrX: the usual names
        return loadWord<std::uint32_t>(x) == loadWord<std::uint32_t>(y) &&
               loadWord<std::uint32_t>(x + n - 4) == loadWord<std::uint32_t>(y + n - 4);
    if (n - 8 < 9)
        return loadWord<std::uint64_t>(x) == loadWord<std::uint64_t>(y) &&
               loadWord<std::uint64_t>(x + n - 8) == loadWord<std::uint64_t>(y + n - 8);
    if (n - 1 < 3) return x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1];
    return n == 0 || std::memcmp(x, y, n) == 0;
}

#endif
