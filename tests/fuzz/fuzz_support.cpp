// Scratch files, zlib reference reads and the quiet streams of the fuzz
// targets; see fuzz_support.h.
#include "fuzz_support.h"

#include "other_compressors.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>

#include <ftw.h>
#include <unistd.h>

namespace fuzz {

namespace {

// Gives the fuzz targets files to work on and simple readings to compare with. scratchPath makes
// the folder on its first call, stores it here and registers removeScratch for exit; the readers
// and writers take the full paths it returns. They report trouble as false and leave the judgement
// to the caller, while fail ends the process.
std::string scratchDir;

// A result other than zero stops nftw, so the first entry that cannot be removed ends the walk.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void removeScratch() {
    // FTW_DEPTH visits contents before their folder, which must be empty to be removed; FTW_PHYS
    // keeps the walk from following links.
    if (!scratchDir.empty()) nftw(scratchDir.c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
}

// Swallows everything, but stays good, so streams written to keep working.
class NullBuffer : public std::streambuf {
protected:
    // Returning eof would mark the stream bad, so not_eof swaps that one value for another.
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

std::string scratchPath(const std::string& name) {
    if (scratchDir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pilomar-fuzz.XXXXXX";
        // mkdtemp replaces the six X in place, so it needs a writable string that ends in them.
        if (mkdtemp(&pattern[0]) == nullptr) fail("cannot make a scratch folder");
        scratchDir = pattern;
        std::atexit(removeScratch);
    }
    return scratchDir + "/" + name;
}

bool writePlain(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the buffer, so a late write error is seen by fail().
    out.close();
    return !out.fail();
}

bool writeGzip(const std::string& path, const std::string& bytes) {
    gzFile file = gzopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = bytes.empty() ||
              gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())) ==
                  static_cast<int>(bytes.size());
    // gzclose stands first so that it runs, and frees the handle, even when the write failed.
    return gzclose(file) == Z_OK && ok;
}

bool readWithZlib(const std::string& path, std::string& bytes) {
    bytes.clear();
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char block[4096];
    int n;
    while ((n = gzread(file, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(n));
    int err = Z_OK;
    // gzread can also return 0 when the file is cut short; gzerror tells the difference and must
    // be asked before gzclose frees the state.
    gzerror(file, &err);
    gzclose(file);
    return n == 0 && err == Z_OK;
}

void silenceStandardStreams() {
    static NullBuffer sink;
    std::cout.rdbuf(&sink);
    std::cerr.rdbuf(&sink);
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

std::vector<Line> tableLines(const std::string& bytes) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        Line line;
        const std::string text = bytes.substr(start, end - start);
        const size_t tab1 = text.find('\t');
        // For "a\t\tb" the tabs are at 1 and 2 and the middle field is empty; for "a" the missing
        // first tab carries over.
        const size_t tab2 = tab1 == std::string::npos ? tab1 : text.find('\t', tab1 + 1);
        if (tab2 != std::string::npos && text.find('\t', tab2 + 1) == std::string::npos)
            line.fields = {text.substr(0, tab1), text.substr(tab1 + 1, tab2 - tab1 - 1),
                           text.substr(tab2 + 1)};
        // Lines without fields are added too, so positions in the result match the lines of the
        // text.
        lines.push_back(line);
        start = end + 1;
    }
    const auto* first = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!lines.empty() && ((bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b') ||
                           compressorAt(first, bytes.size()) != otherCompressor::none))
        lines[0].compressedMagic = true;
    return lines;
}

std::vector<std::string> splitInputs(const std::string& bytes, int parts) {
    std::vector<std::string> texts(static_cast<size_t>(parts));
    size_t start = 0;
    for (int i = 0; i < parts; ++i) {
        size_t end = i + 1 < parts ? bytes.find('|', start) : std::string::npos;
        if (end == std::string::npos) end = bytes.size();
        // After the last piece start is one past the end, where substr would throw. "a|b|c" in two
        // parts gives "a" and "b|c".
        if (start < bytes.size()) texts[i] = bytes.substr(start, end - start);
        start = end + 1;
    }
    return texts;
}

}  // namespace fuzz
