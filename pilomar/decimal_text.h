// Numbers as decimal text, written by hand for the summary's hot path.
//
// writeFixed4 gives exactly the bytes that printf's "%.4f" gives for a
// finite non-negative double under the default rounding: the double is
// m * 2^e exactly, so m * 10^4 / 2^-e in 128-bit integers, rounded to the
// nearest with ties to even, is the value printf prints, with no second
// rounding on the way.
#ifndef PILOMAR_DECIMAL_TEXT_H
#define PILOMAR_DECIMAL_TEXT_H

#include <cstdint>

// The longest text writeFixed4 writes: DBL_MAX has 309 integer digits.
const int fixed4MaxLength = 309 + 5;

// Writes value (finite, >= 0) as %.4f at out; returns the end.
char* writeFixed4(double value, char* out);

// Writes value in decimal at out (at most 20 bytes); returns the end.
char* writeCount(std::uint64_t value, char* out);

#endif
