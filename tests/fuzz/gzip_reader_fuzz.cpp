// Fuzz target: igzstream against zlib's own gzip reader.
//
// Case layout: one mode byte, then the payload.
//   bits 0-1: 0 the file is the payload itself (arbitrary bytes, or a gzip
//             file the fuzzer mutates); 1 the payload gzip-compressed;
//             2 compressed, then damaged by the last 5 payload bytes
//             (2-byte offset and a mask to xor there, 2-byte cut from the
//             end); 3 two compressed members back to back
//   bits 2-4: how the stream is read: blocks of 1, 7, 299, 300, 4096 or
//             65536 characters, or one get() at a time with an unget()
//             and get() again after each, through the putback cells
//   bits 5-7: the payload is repeated 2^n times before compressing, so
//             files reach past zlib's internal buffers
// The characters the stream delivers must equal those of a plain gzread
// loop over the same file; where zlib reports an error the stream must
// end with one too (badbit and read_failed()), never as a clean end; and
// a file known to be intact must end cleanly.
// The loop asks for the same count per call as the stream's refill does:
// when a call fails, zlib drops what that call had already copied, so
// only equal requests deliver equal characters.
#include "fuzz_support.h"
#include "gzio.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceStandardStreams();
    return 0;
}

namespace {

const unsigned refillSize = 299;  // what gzstreambuf asks of one gzread

// What a plain gzread loop delivers; false when zlib reported an error.
bool zlibRead(const std::string& path, std::string& bytes) {
    bytes.clear();
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) fuzz::fail("gzopen failed on the reference read");
    char block[refillSize];
    int n;
    while ((n = gzread(file, block, refillSize)) > 0) bytes.append(block, static_cast<size_t>(n));
    int err = Z_OK;
    gzerror(file, &err);
    gzclose(file);
    return n == 0 && err == Z_OK;
}

std::string compress(const std::string& text) {
    const std::string path = fuzz::scratchPath("member.gz");
    if (!fuzz::writeGzip(path, text)) fuzz::fail("cannot compress");
    std::ifstream raw(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(raw), std::istreambuf_iterator<char>());
}

void streamRead(igzstream& in, unsigned pattern, std::string& bytes) {
    static const std::streamsize blocks[] = {1, 7, 299, 300, 4096, 65536};
    static char block[65536];
    if (pattern < 6) {
        for (;;) {
            in.read(block, blocks[pattern]);
            bytes.append(block, static_cast<size_t>(in.gcount()));
            if (!in) return;
        }
    }
    for (;;) {
        const int c = in.get();
        if (c == EOF) return;
        // The character just read must come back from the putback cells.
        if (!in.unget() || in.get() != c) fuzz::fail("unget and get gave another character");
        bytes.push_back(static_cast<char>(c));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned mode = data[0];
    std::string payload(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string file;
    bool intact;  // known to hold no damage, so it must read to a clean end
    const unsigned make = mode & 3;
    if (make == 0) {
        file = payload;
        // Without the gzip magic it is read as it stands.
        intact = file.size() < 2 || file[0] != '\x1f' || file[1] != '\x8b';
    } else {
        std::string damage;
        if (make == 2 && payload.size() >= 5) {
            damage = payload.substr(payload.size() - 5);
            payload.resize(payload.size() - 5);
        }
        std::string text;
        for (unsigned i = 0; i < (1u << (mode >> 5)); ++i) text += payload;
        file = compress(text);
        if (make == 3) file += compress(payload);
        const std::string whole = file;
        if (!damage.empty()) {
            const auto byte = [&](int i) { return static_cast<unsigned char>(damage[i]); };
            file[(byte(0) | byte(1) << 8) % file.size()] ^= static_cast<char>(byte(2));
            file.resize(file.size() - (byte(3) | byte(4) << 8) % (file.size() + 1));
        }
        intact = file == whole;
    }
    const std::string path = fuzz::scratchPath("case.gz");
    if (!fuzz::writePlain(path, file)) fuzz::fail("cannot write the case file");

    std::string expected;
    const bool zlibClean = zlibRead(path, expected);

    igzstream in(path.c_str());
    if (!in.good()) fuzz::fail("igzstream did not open an existing file");
    std::string got;
    streamRead(in, (mode >> 2) & 7, got);
    if (got != expected) fuzz::fail("igzstream delivered other characters than gzread");
    const bool streamFailed = in.bad() || in.rdbuf()->read_failed();
    if (streamFailed != (in.bad() && in.rdbuf()->read_failed()))
        fuzz::fail("badbit and read_failed() disagree");
    if (!zlibClean && !streamFailed) fuzz::fail("a zlib error reported as a clean end");
    // The stream may see a cut that zlib takes for the end; never in an
    // intact file.
    if (intact && (streamFailed || !in.eof())) fuzz::fail("an intact file reported as damaged");
    return 0;
}
