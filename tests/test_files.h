// Scratch files for the class-level tests: a fresh directory per test
// (ctest runs tests in parallel processes), plain files byte for byte, and
// gzip data made by zlib itself, so that a fault in our own gzip streams
// cannot hide in the fixtures they read.
#ifndef TESTS_TEST_FILES_H
#define TESTS_TEST_FILES_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testfiles {

class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = testing::TempDir() + "pilomar-test-XXXXXX";
        if (mkdtemp(&tmpl[0]) != nullptr) path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Messages name files by their full path; the tests by their name.
    std::string shorten(std::string text) const {
        const std::string prefix = path_ + "/";
        for (size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
        return text;
    }

private:
    std::string path_;
};

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The text of a gzip file, all members, as zlib reads it; a read error
// shows at the end, so the text cannot pass for a complete one.
inline std::string gunzipFile(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) return "<cannot open>";
    std::string text;
    char chunk[4096];
    int n;
    while ((n = gzread(f, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    int err = Z_OK;
    gzerror(f, &err);
    if (n < 0 || err != Z_OK) text += "<read error>";
    gzclose(f);
    return text;
}

// One gzip member holding data. Level 0 gives stored blocks, whose input
// offsets map straight to output offsets.
inline std::string gzipped(const std::string& data, int level = Z_DEFAULT_COMPRESSION) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace testfiles

#endif
