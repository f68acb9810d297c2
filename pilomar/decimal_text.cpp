#include "decimal_text.h"

#include <charconv>
#include <cstdio>
#include <cstring>

char* writeCount(std::uint64_t value, char* out) {
    if (value < 10) {  // most medians of low coverage
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    return std::to_chars(out, out + 20, value).ptr;
}

char* writeFixed4(double value, char* out) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>(bits >> 52) & 0x7ff;
    std::uint64_t m = bits & ((std::uint64_t(1) << 52) - 1);
    int e = -1074;  // a subnormal
    if (biased != 0) {
        m |= std::uint64_t(1) << 52;
        e = biased - 1075;
    }
    // q: value * 10^4, rounded to an integer.
    unsigned __int128 q;
    if (e >= 0) {
        // A whole number; beyond 2^64 is no mean or share the summary
        // gives, and printf knows the way there.
        if (e > 11) {
            const int n = std::snprintf(out, fixed4MaxLength + 1, "%.4f", value);
            return out + n;
        }
        q = static_cast<unsigned __int128>(m << e) * 10000;
    } else {
        const int s = -e;
        if (s >= 68) {
            // m * 10^4 < 2^67 <= half of 2^s: rounds to 0.
            q = 0;
        } else {
            const unsigned __int128 scaled = static_cast<unsigned __int128>(m) * 10000;
            q = scaled >> s;
            const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << s) - 1);
            const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
            if (rest > half || (rest == half && (q & 1) != 0)) ++q;
        }
    }
    // q < 2^64 * 10^4 here, so its whole part fits 64 bits.
    out = writeCount(static_cast<std::uint64_t>(q / 10000), out);
    unsigned fraction = static_cast<unsigned>(q % 10000);
    out[0] = '.';
    out[4] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
    out[3] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
    out[2] = static_cast<char>('0' + fraction % 10);
    out[1] = static_cast<char>('0' + fraction / 10);
    return out + 5;
}
