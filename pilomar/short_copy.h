// copyShort: memcpy for the few-byte pieces of the hot loop.
//
// Fields and pieces are mostly under 16 bytes; two overlapping fixed-size
// moves copy any such length without the call that memcpy costs.
#ifndef PILOMAR_SHORT_COPY_H
#define PILOMAR_SHORT_COPY_H

#include <cstdint>
#include <cstring>

inline void copyShort(char* to, const char* from, size_t n) {
    if (n >= 8 && n <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0 && n < 4) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    } else if (n > 16) {
        std::memcpy(to, from, n);
    }
}

#endif
