// The files of other compressors, told by their first bytes: bzip2, xz and
// zstd. Neither tool can decode them, and read as text they would pass for
// a table without a single data line. Each magic is long enough, bzip2's
// with the start of its first block, that no text begins with it.
#ifndef GZIO_OTHER_COMPRESSORS_H
#define GZIO_OTHER_COMPRESSORS_H

#include <cstddef>
#include <cstring>

enum class otherCompressor { none, bzip2, xz, zstd };

// The most bytes compressorAt looks at.
const size_t compressorMagicBytes = 10;

// Which compressor wrote the n bytes at start, from its magic; none for any
// other bytes, and for fewer than its magic.
inline otherCompressor compressorAt(const unsigned char* start, size_t n) {
    // "BZh", the block size 1 to 9, then the magic of a block or of the end.
    if (n >= 10 && std::memcmp(start, "BZh", 3) == 0 && start[3] >= '1' && start[3] <= '9' &&
        (std::memcmp(start + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0 ||
         std::memcmp(start + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0))
        return otherCompressor::bzip2;
    if (n >= 6 && std::memcmp(start, "\xfd" "7zXZ\0", 6) == 0) return otherCompressor::xz;
    if (n >= 4 && std::memcmp(start, "\x28\xb5\x2f\xfd", 4) == 0) return otherCompressor::zstd;
    return otherCompressor::none;
}

inline const char* compressorName(otherCompressor which) {
    switch (which) {
    case otherCompressor::bzip2: return "bzip2";
    case otherCompressor::xz: return "xz";
    case otherCompressor::zstd: return "zstd";
    case otherCompressor::none: break;
    }
    return "";
}

#endif
