#include "bgzf_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <htslib/bgzf.h>

#include <algorithm>
#include <string>

std::unique_ptr<pullBuffer> bgzfText::open(int fd, std::uint64_t member, std::uint64_t skip,
                                           std::uint64_t length) {
    // A virtual offset holds a block's place in 48 bits and the skip,
    // which lies inside the block, in 16.
    if (member >= (std::uint64_t(1) << 48) || skip >= (std::uint64_t(1) << 16)) return nullptr;
    const int own = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0) return nullptr;
    BGZF* fp = bgzf_dopen(own, "r");
    if (fp == nullptr) {
        ::close(own);
        return nullptr;
    }
    // 2: BGZF, whose blocks htslib can start at.
    if (bgzf_compression(fp) != 2 || bgzf_seek(fp, static_cast<std::int64_t>(member << 16 | skip), SEEK_SET) != 0) {
        bgzf_close(fp);
        return nullptr;
    }
    return std::unique_ptr<pullBuffer>(new bgzfText(fp, length));
}

bgzfText::~bgzfText() { bgzf_close(fp); }

std::streamsize bgzfText::pull(char* to, std::streamsize n) {
    std::streamsize got = 0;
    while (got < n && left > 0 && !broken) {
        const std::uint64_t want = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n - got));
        const ssize_t r = bgzf_read(fp, to + got, want);
        // The text was mapped: one that ends before its length has changed.
        if (r <= 0) {
            broken = true;
            break;
        }
        left -= static_cast<std::uint64_t>(r);
        got += r;
    }
    return got;
}
