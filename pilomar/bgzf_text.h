// bgzfText: the text of a BGZF input from one of its blocks on, decoded by
// htslib (which checks each block's CRC too), for a part of a walk whose
// map has already checked every block.
//
// htslib decodes a BGZF block about twice as fast as zlib's inflate, and
// the parts of a walk decode every block the map has checked once more.
// The reader opens the input afresh through /proc/self/fd, so that it has
// a file offset of its own and reads the very file the map read, whatever
// has since been renamed over its name. Where it cannot (no /proc, a file
// of gzip members that are not BGZF blocks), there is no bgzfText and the
// part reads through memberText instead.
#ifndef PILOMAR_BGZF_TEXT_H
#define PILOMAR_BGZF_TEXT_H

#include "pull_buffer.h"

#include <cstdint>
#include <memory>

struct BGZF;

class bgzfText : public pullBuffer {
public:
    // The text of fd from the block at byte member on, less its first skip
    // bytes, at most length bytes of it; nullptr where htslib cannot read it.
    static std::unique_ptr<pullBuffer> open(int fd, std::uint64_t member, std::uint64_t skip,
                                            std::uint64_t length);
    ~bgzfText() override;
    bgzfText(const bgzfText&) = delete;
    bgzfText& operator=(const bgzfText&) = delete;

    bool failed() const override { return broken; }

protected:
    std::streamsize pull(char* to, std::streamsize n) override;

private:
    bgzfText(BGZF* fp, std::uint64_t length) : fp(fp), left(length) {}

    BGZF* fp;
    std::uint64_t left;
    bool broken = false;
};

#endif
