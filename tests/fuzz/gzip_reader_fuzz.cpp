// Fuzz target: igzstream against a model of gzip reading, and against
// zlib's own gzip reader.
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
//             files reach past the reader's buffers
// The model inflates the whole file in memory in one go: a file that
// starts with the gzip magic is members back to back and nothing else, and
// anything that breaks off or follows a member without being one is a
// fault; so is a file too short to start a gzip file (empty, or the first
// byte of the magic alone), since the case's name ends in gz; every other
// file is its own text, unless it starts with the magic of bzip2, xz or
// zstd, which is a fault with no text at all. A member that breaks off gives none of its text
// when that fits the reader's bound, and all that zlib decoded of it when
// it is longer. The stream must deliver exactly
// the model's characters and fail exactly where the model does. zlib's
// gzread, which passes over some of those faults, must never see one the
// stream misses, and where both deliver characters they must be the same.
// The same file decoded ahead on a pool thread (iprefetchstream) must give
// igzstream's characters and end in the same state, and so must a reader
// that decodes long members twice, in reads of 4 KiB to 64 KiB.
#include "decode_pool.h"
#include "fuzz_support.h"
#include "gzio.h"
#include "prefetch_stream.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceStandardStreams();
    return 0;
}

namespace {

// Too short for the gzip that a gz name promises.
bool cutBeforeTheMagic(const std::string& file) { return file.empty() || file == "\x1f"; }

bool otherCompressorsData(const std::string& file) {
    const auto* start = reinterpret_cast<const unsigned char*>(file.data());
    return compressorAt(start, file.size()) != otherCompressor::none;
}

// The text of file; false when it ends in a fault.
bool modelRead(const std::string& file, std::string& text) {
    text.clear();
    if (cutBeforeTheMagic(file)) return false;
    if (file.size() < 2 || file[0] != '\x1f' || file[1] != '\x8b') {
        if (otherCompressorsData(file)) return false;
        text = file;
        return true;
    }
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) fuzz::fail("inflateInit2 failed");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()));
    z.avail_in = static_cast<uInt>(file.size());
    char out[1 << 16];
    bool clean = false;
    size_t memberStart = 0;  // where the text of the current member begins
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        const int r = inflate(&z, Z_NO_FLUSH);
        text.append(out, sizeof out - z.avail_out);
        if (r == Z_STREAM_END) {
            if (z.avail_in == 0) {
                clean = true;
                break;
            }
            inflateReset(&z);
            memberStart = text.size();
        } else if (r != Z_OK) {
            // Damaged, or the input ran out inside a member.
            if (text.size() - memberStart <= gzipReader::memberBound) text.resize(memberStart);
            break;
        }
    }
    inflateEnd(&z);
    return clean;
}

// What a plain gzread loop delivers; false when zlib reported an error.
bool zlibRead(const std::string& path, std::string& bytes) {
    bytes.clear();
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) fuzz::fail("gzopen failed on the reference read");
    char block[4096];
    int n;
    while ((n = gzread(file, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(n));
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

void streamRead(std::istream& in, unsigned pattern, std::string& bytes) {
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
        intact = !cutBeforeTheMagic(file) && !otherCompressorsData(file) &&
                 (file.size() < 2 || file[0] != '\x1f' || file[1] != '\x8b');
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
    const bool modelClean = modelRead(file, expected);

    igzstream in(path.c_str());
    if (!in.good()) fuzz::fail("igzstream did not open an existing file");
    std::string got;
    streamRead(in, (mode >> 2) & 7, got);
    if (got != expected) fuzz::fail("igzstream delivered other characters than the model");
    const bool streamFailed = in.bad() || in.rdbuf()->read_failed();
    if (streamFailed != (in.bad() && in.rdbuf()->read_failed()))
        fuzz::fail("badbit and read_failed() disagree");
    if (streamFailed == modelClean) fuzz::fail("the stream and the model disagree on a fault");
    if (intact && streamFailed) fuzz::fail("an intact file reported as damaged");
    if (!streamFailed && !in.eof()) fuzz::fail("a clean read did not end at end of file");

    static decodePool pool(2);
    iprefetchstream ahead(pool);
    ahead.open(path.c_str());
    std::string aheadBytes;
    streamRead(ahead, (mode >> 2) & 7, aheadBytes);
    if (aheadBytes != got) fuzz::fail("iprefetchstream delivered other characters than igzstream");
    if (ahead.rdstate() != in.rdstate() || ahead.rdbuf()->read_failed() != in.rdbuf()->read_failed() ||
        ahead.rdbuf()->read_fault() != in.rdbuf()->read_fault())
        fuzz::fail("iprefetchstream ended in another state than igzstream");

    // A reader among thousands: long members decoded twice, its compressed
    // bytes read into the thread's scratch, a short member's whole at once.
    gzipReader shared;
    shared.decodeLongMembersTwice(true);
    if (!shared.open(path.c_str())) fuzz::fail("gzipReader did not open an existing file");
    static const size_t pieces[] = {4096, 8192, 16384, 65537};
    static char piece[65537];
    std::string sharedBytes;
    long n;
    while ((n = shared.read(piece, pieces[(mode >> 2) & 3])) > 0) sharedBytes.append(piece, static_cast<size_t>(n));
    if (sharedBytes != got) fuzz::fail("a reader decoding long members twice delivered other characters");
    if (shared.fault() != in.rdbuf()->read_fault()) fuzz::fail("a reader decoding long members twice ended in another fault");

    std::string zlibBytes;
    const bool zlibClean = zlibRead(path, zlibBytes);
    if (!zlibClean && !streamFailed) fuzz::fail("a zlib error reported as a clean end");
    // zlib takes the lone first byte of the magic for text; the gz name does
    // not. zlib hands out a member before its check, the stream does not:
    // up to where the shorter ends, the two must agree.
    const size_t common = std::min(got.size(), zlibBytes.size());
    if (!cutBeforeTheMagic(file) && got.compare(0, common, zlibBytes, 0, common) != 0)
        fuzz::fail("zlib delivered other characters than the stream");
    return 0;
}
