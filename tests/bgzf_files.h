// BGZF files for the tests, written by htslib as bgzip writes them.
#ifndef TESTS_BGZF_FILES_H
#define TESTS_BGZF_FILES_H

#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <cstddef>
#include <string>

namespace testfiles {

// text in BGZF blocks of at most blockText bytes of text each (htslib's
// own 64 KiB less a little when none is given), and the empty last block.
inline void writeBgzf(const std::string& path, const std::string& text, std::size_t blockText = 0) {
    BGZF* out = bgzf_open(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    const std::size_t size = blockText == 0 ? text.size() : blockText;
    for (std::size_t at = 0; at < text.size(); at += size) {
        const std::string piece = text.substr(at, size);
        ASSERT_EQ(bgzf_write(out, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        if (blockText != 0) {
            ASSERT_EQ(bgzf_flush(out), 0);
        }
    }
    ASSERT_EQ(bgzf_close(out), 0);
}

}  // namespace testfiles

#endif
