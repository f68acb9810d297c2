// The gzip stream classes: the 4 putback cells across a refill of 299 and
// after a large read that passes the refills by, the write-out of 303 when
// the 302-cell put area overflows, the open modes that are refused before
// any file is touched, the stream state after failed opens and closes, byte
// values read back unsigned, and read errors (cut or damaged files) told
// apart from the clean end of the data. Fixtures are
// compressed with zlib's deflate directly, so a fault in the streams cannot
// hide itself in the files they read.
#include "gzio.h"

#include "test_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace testfiles;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Distinct neighbours, so a putback that lands one cell off is seen.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 1) % 256);
    return s;
}

// Reads with get() until it fails; whatever came before the failure.
std::string readAll(igzstream& in) {
    std::string s;
    char c;
    while (in.get(c)) s += c;
    return s;
}

// The gzip buffer with its put area made visible: what it holds is what
// zlib has not yet been given. Each write-out is recorded by its size.
class WatchedBuf : public gzstreambuf {
public:
    long pending() const { return static_cast<long>(pptr() - pbase()); }
    std::vector<long> writeOuts;

protected:
    int overflow(int c) override {
        long before = pending() + (c == EOF ? 0 : 1);
        int r = gzstreambuf::overflow(c);
        if (r != EOF) writeOuts.push_back(before - pending());
        return r;
    }
    int sync() override {
        long before = pending();
        int r = gzstreambuf::sync();
        if (r == 0 && before > 0) writeOuts.push_back(before - pending());
        return r;
    }
};

TEST(GzioRead, PutbackReachesFourCellsBehindARefill) {
    ScratchDir dir;
    const std::string data = pattern(600);
    writeBytes(dir.file("a.gz"), gzipped(data));

    igzstream in(dir.file("a.gz").c_str());
    ASSERT_EQ(in.peek(), static_cast<unsigned char>(data[0]));
    EXPECT_EQ(in.rdbuf()->in_avail(), 299);  // one refill's worth

    char c;
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(in.get(c));
    EXPECT_EQ(c, data[299]);  // the first character of the second refill
    for (int back = 1; back <= 5; ++back) {
        ASSERT_TRUE(in.unget()) << "unget " << back;
        EXPECT_EQ(in.peek(), static_cast<unsigned char>(data[300 - back])) << "unget " << back;
    }
    EXPECT_FALSE(in.unget());
    EXPECT_TRUE(in.bad());
}

// A large read passes the refills by; putback after it still reaches the
// four characters read last, from the read and from before it, and the
// reading goes on behind them.
TEST(GzioRead, PutbackReachesFourCellsBehindALargeRead) {
    const struct {
        const char* what;
        size_t length, first, read;  // the file, characters got one by one, then read
    } cases[] = {
        {"from the start", 20000, 0, 5000},
        {"after a refill's characters", 20000, 298, 5000},
        {"up to the end", 5002, 2, 10000},
        {"two characters from the read", 300, 298, 5000},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = pattern(c.length);
        writeBytes(dir.file("a.gz"), gzipped(data));
        igzstream in(dir.file("a.gz").c_str());
        for (size_t i = 0; i < c.first; ++i) ASSERT_EQ(in.get(), static_cast<unsigned char>(data[i]));
        std::string block(c.read, '\0');
        in.read(&block[0], static_cast<std::streamsize>(c.read));
        const size_t at = c.first + static_cast<size_t>(in.gcount());
        EXPECT_EQ(at, std::min(c.length, c.first + c.read));
        EXPECT_EQ(block.substr(0, static_cast<size_t>(in.gcount())), data.substr(c.first, c.read));
        in.clear();
        for (size_t back = 1; back <= 4; ++back) {
            ASSERT_TRUE(in.unget()) << "unget " << back;
            EXPECT_EQ(in.peek(), static_cast<unsigned char>(data[at - back])) << "unget " << back;
        }
        EXPECT_EQ(readAll(in), data.substr(at - 4));
        EXPECT_FALSE(in.bad());
    }
}

TEST(GzioRead, OnlyOnePutbackAfterTheFirstCharacter) {
    ScratchDir dir;
    const std::string data = pattern(600);
    writeBytes(dir.file("a.gz"), gzipped(data));

    igzstream in(dir.file("a.gz").c_str());
    char c;
    ASSERT_TRUE(in.get(c));
    ASSERT_TRUE(in.unget());
    EXPECT_EQ(in.get(), static_cast<unsigned char>(data[0]));
    ASSERT_TRUE(in.unget());
    EXPECT_FALSE(in.unget());
    EXPECT_TRUE(in.bad());
}

// A refill that brings nothing must leave the get area where it is: the
// characters read last stay the ones that putback gives back, after the
// end of a plain file or of a gzip one, and after a second look at the end.
TEST(GzioRead, PutbackAfterTheEndGivesTheLastCharacters) {
    const std::string data = pattern(301);  // a refill of 299, then one of 2
    ScratchDir dir;
    writeBytes(dir.file("a.gz"), gzipped(data));
    writeBytes(dir.file("a.txt"), data);
    for (const char* name : {"a.gz", "a.txt"}) {
        SCOPED_TRACE(name);
        igzstream in(dir.file(name).c_str());
        ASSERT_EQ(readAll(in), data);
        for (int look = 0; look < 2; ++look) {
            in.clear();
            for (int back = 1; back <= 4; ++back) {
                ASSERT_TRUE(in.unget()) << "unget " << back;
                EXPECT_EQ(in.peek(), static_cast<unsigned char>(data[301 - back])) << "unget " << back;
            }
            EXPECT_EQ(readAll(in), data.substr(297));
            EXPECT_TRUE(in.eof());
            EXPECT_FALSE(in.bad());
        }
    }
}

TEST(GzioRead, FileOfExactlyOneRefill) {
    ScratchDir dir;
    const std::string data = pattern(299);
    writeBytes(dir.file("a.gz"), gzipped(data));

    igzstream in(dir.file("a.gz").c_str());
    ASSERT_NE(in.peek(), EOF);
    EXPECT_EQ(in.rdbuf()->in_avail(), 299);
    EXPECT_EQ(readAll(in), data);
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.bad());
    EXPECT_FALSE(in.rdbuf()->read_failed());
}

TEST(GzioRead, EmptyGzipFileEndsAtOnce) {
    ScratchDir dir;
    writeBytes(dir.file("empty.gz"), gzipped(""));

    igzstream in(dir.file("empty.gz").c_str());
    ASSERT_TRUE(in.good());
    EXPECT_EQ(in.get(), EOF);
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.fail());
    EXPECT_FALSE(in.bad());
}

TEST(GzioRead, EveryByteValueRoundTripsUnsigned) {
    ScratchDir dir;
    const std::string path = dir.file("bytes.gz");
    // Every value three times over, across write-outs and refills; the
    // second refill starts on byte 255, where a signed char would read as EOF.
    std::string data;
    for (int i = 0; i < 3 * 256; ++i) data += static_cast<char>((i + 212) % 256);
    ASSERT_EQ(static_cast<unsigned char>(data[299]), 255);
    {
        ogzstream out(path.c_str());
        for (char c : data) out << c;
        out.close();
        ASSERT_TRUE(out.good());
    }
    igzstream in(path.c_str());
    for (size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(in.peek(), static_cast<unsigned char>(data[i])) << "byte " << i;
        ASSERT_EQ(in.get(), static_cast<unsigned char>(data[i])) << "byte " << i;
    }
    EXPECT_EQ(in.get(), EOF);
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.bad());
}

// The damaged files derive from one clean member of 1000 bytes.
std::string cut(std::string gz, size_t keep) { return gz.substr(0, keep); }
std::string withByte(std::string gz, size_t at, char value) {
    gz[at] = value;
    return gz;
}
std::string flipped(std::string gz, size_t at) {
    gz[at] = static_cast<char>(gz[at] ^ 0x01);
    return gz;
}

TEST(GzioRead, ReadErrorIsNotTheEndOfTheData) {
    const std::string data = pattern(1000);
    const std::string gz = gzipped(data);
    const size_t n = gz.size();
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut inside the length trailer", cut(gz, n - 2)},
        {"cut before the trailer", cut(gz, n - 8)},
        {"cut inside the compressed data", cut(gz, n / 2)},
        {"cut right after the header", cut(gz, 10)},
        {"reserved block type", withByte(gz, 10, 0x07)},
        {"bad CRC", flipped(gz, n - 8)},
        {"bad length", flipped(gz, n - 4)},
    };
    ScratchDir dir;
    writeBytes(dir.file("good.gz"), gz);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir.file("bad.gz"), c.bytes);
        igzstream in(dir.file("bad.gz").c_str());
        ASSERT_TRUE(in.good());
        readAll(in);
        EXPECT_TRUE(in.bad());
        EXPECT_TRUE(in.rdbuf()->read_failed());

        // The failure belongs to that file, not to the stream's next one.
        in.close();
        in.clear();
        in.open(dir.file("good.gz").c_str());
        EXPECT_EQ(readAll(in), data);
        EXPECT_FALSE(in.bad());
        EXPECT_FALSE(in.rdbuf()->read_failed());
    }
}

// Stored (level 0) deflate data maps input offsets straight to output
// offsets, so a cut can be put exactly where zlib's 16 KiB output buffer
// fills up: there zlib itself reports the cut as a clean end.
TEST(GzioRead, EveryCutIsAReadError) {
    const std::string small = gzipped(pattern(700));
    const std::string stored = gzipped(pattern(40000), 0);
    std::vector<std::pair<const std::string*, size_t>> cuts;
    // One byte is no gzip magic yet: zlib reads it as plain data.
    for (size_t keep = 2; keep < small.size(); ++keep) cuts.emplace_back(&small, keep);
    // Header 10 and block header 5: the output buffer fills at 15 + 16384k.
    for (size_t fill : {size_t(15 + 16384), size_t(15 + 32768)})
        for (size_t keep = fill - 20; keep <= fill + 20; ++keep) cuts.emplace_back(&stored, keep);

    ScratchDir dir;
    char block[4096];
    for (const auto& [gz, keep] : cuts) {
        writeBytes(dir.file("cut.gz"), gz->substr(0, keep));
        igzstream in(dir.file("cut.gz").c_str());
        while (in.read(block, sizeof block)) {
        }
        EXPECT_TRUE(in.bad()) << "cut at " << keep << " of " << gz->size();
    }
}

// After a complete member the rest of the file is another complete member
// or nothing; the verdict must not depend on how long the rest is or where
// the read chunks fall.
TEST(GzioRead, AnythingAfterTheLastMemberThatIsNotAMemberIsAReadError) {
    const std::string first = "chr1\t1\t5\n";
    const std::string m1 = gzipped(first);
    const std::string m2 = gzipped("chr1\t2\t6\nchr1\t3\t7\n");
    const struct {
        const char* what;
        std::string after;
        gzipReader::readFault fault;
    } cases[] = {
        {"a member whose first byte is damaged", withByte(m2, 0, '\036'), gzipReader::corrupt},
        {"a plain line", "chr1\t2\t6\n", gzipReader::corrupt},
        {"100 zero bytes, then a member", std::string(100, '\0') + m2, gzipReader::corrupt},
        {"a member cut after its first byte", m2.substr(0, 1), gzipReader::truncated},
        {"a member cut after its magic", m2.substr(0, 2), gzipReader::truncated},
        {"8158 bytes of x, then a member", std::string(8158, 'x') + m2, gzipReader::corrupt},
        {"8159 bytes of x, then a member", std::string(8159, 'x') + m2, gzipReader::corrupt},
        {"8159 bytes of x, then the magic", std::string(8159, 'x') + "\x1f\x8b", gzipReader::corrupt},
        {"a megabyte of x", std::string(1 << 20, 'x'), gzipReader::corrupt},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir.file("two.gz"), m1 + c.after);
        igzstream in(dir.file("two.gz").c_str());
        EXPECT_EQ(readAll(in), first);
        EXPECT_TRUE(in.bad());
        EXPECT_EQ(in.rdbuf()->read_fault(), c.fault);
    }
}

// What zlib decodes of gz in one go, with all of its input and room for all
// of its output: a cut file's text up to the cut, a damaged one's up to
// where zlib found the damage (all of it for a wrong CRC or length).
std::string inflatedWhole(const std::string& gz) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    std::string out;
    char chunk[1 << 16];
    int r;
    do {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        r = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
    } while (r == Z_OK);
    inflateEnd(&z);
    return out;
}

// What the reader hands out of one member that breaks off: nothing while
// its text fits the bound, since the member was held for its check; all
// that zlib decoded of it when it is longer, since that came out as it was
// decoded.
std::string handedOutOf(const std::string& brokenMember) {
    const std::string decoded = inflatedWhole(brokenMember);
    return decoded.size() > gzipReader::memberBound ? decoded : std::string();
}

// A member whose text fits the bound comes out only once zlib has checked
// its CRC32 and length: a byte flipped in its data (stored, so the text
// changes without a decoding error), in its CRC or in its length, or a cut,
// and nothing of it comes out; the whole member before it does. A member
// over the bound comes out as it is decoded, up to the fault.
TEST(GzioRead, AMemberUpToTheBoundComesOutOnlyOnceChecked) {
    const size_t bound = gzipReader::memberBound;
    const std::string first = pattern(6);
    const size_t lengths[] = {5000, bound - 1, bound, bound + 1, 3 * bound};
    ScratchDir dir;
    for (const size_t length : lengths) {
        const std::string text = pattern(length);
        const std::string gz = gzipped(text, 0);
        const size_t n = gz.size();
        const struct {
            const char* what;
            std::string bytes;
        } members[] = {
            {"intact", gz},
            {"a byte of the data flipped", flipped(gz, 10 + 5 + length / 2)},
            {"a byte of the CRC flipped", flipped(gz, n - 8)},
            {"a byte of the length flipped", flipped(gz, n - 4)},
            {"cut inside the trailer", cut(gz, n - 3)},
            {"cut inside the data", cut(gz, n / 2)},
        };
        for (const auto& m : members) {
            SCOPED_TRACE(std::to_string(length) + " bytes of text, " + m.what);
            writeBytes(dir.file("two.gz"), gzipped(first) + m.bytes);
            igzstream in(dir.file("two.gz").c_str());
            const std::string got = readAll(in);
            if (m.bytes == gz) {
                EXPECT_EQ(got, first + text);
                EXPECT_FALSE(in.bad());
                continue;
            }
            EXPECT_EQ(got, first + handedOutOf(m.bytes));
            EXPECT_TRUE(in.bad());
            EXPECT_EQ(in.rdbuf()->read_fault(), m.bytes.size() < n ? gzipReader::truncated : gzipReader::corrupt);
        }
    }

    // Cut anywhere: within the bound nothing, over it the start of the text.
    for (const size_t length : {size_t(40000), 4 * bound}) {
        const std::string text = pattern(length);
        const std::string gz = gzipped(text, 1);
        for (size_t keep = 10; keep < gz.size(); keep += 97) {
            writeBytes(dir.file("cut.gz"), gz.substr(0, keep));
            igzstream in(dir.file("cut.gz").c_str());
            const std::string got = readAll(in);
            EXPECT_EQ(got, handedOutOf(gz.substr(0, keep))) << length << " bytes cut at " << keep;
            EXPECT_EQ(got, text.substr(0, got.size()));
            EXPECT_EQ(in.rdbuf()->read_fault(), gzipReader::truncated) << "cut at " << keep;
        }
    }
}

// The reader decodes into a buffer of its own. When the input has run out,
// zlib may still hold output (the rest of a long match) that did not fit:
// it must come out before the cut is reported, wherever the buffer ends.
// Only a member over the bound comes out before its end, so the buffer's
// ends to try are those of the first stretches after the bound.
TEST(GzioRead, OutputLeftInZlibAtTheEndOfTheInputComesOut) {
    ScratchDir dir;
    // Texts that end in long runs (long matches) just past where the buffer
    // fills, cut inside their last compressed bytes: some leave zlib holding
    // output when the reader's buffer is full and the input is gone.
    const size_t fills[] = {gzipReader::memberBound + 1, 2 * (gzipReader::memberBound + 1)};
    for (const size_t fill : fills) {
        for (size_t length = fill; length < fill + 300; length += 4) {
            std::string text = pattern(1000);
            while (text.size() < length) text += std::string(250, static_cast<char>('a' + text.size() % 3));
            const std::string gz = gzipped(text);
            for (size_t cut = 9; cut < 16; ++cut) {
                const std::string bytes = gz.substr(0, gz.size() - cut);
                writeBytes(dir.file("cut.gz"), bytes);
                igzstream in(dir.file("cut.gz").c_str());
                std::string got;
                char block[1 << 16];
                while (in.read(block, sizeof block) || in.gcount() > 0)
                    got.append(block, static_cast<size_t>(in.gcount()));
                ASSERT_EQ(got, handedOutOf(bytes)) << text.size() << " bytes, cut " << cut;
                EXPECT_EQ(in.rdbuf()->read_fault(), gzipReader::truncated);
            }
        }
    }
}

// What a gzipReader gives in reads of a piece bytes: the text, and the
// fault that ended it.
std::pair<std::string, gzipReader::readFault> readInPieces(const std::string& path, size_t piece, bool twice) {
    gzipReader reader;
    reader.decodeLongMembersTwice(twice);
    std::string got;
    if (!reader.open(path.c_str())) return {got, gzipReader::ioError};
    std::vector<char> block(piece);
    long n;
    while ((n = reader.read(block.data(), piece)) > 0) got.append(block.data(), static_cast<size_t>(n));
    EXPECT_EQ(n, reader.fault() == gzipReader::noFault ? 0 : -1);
    return {got, reader.fault()};
}

// Large reads of a reader told to decode long members twice take a long
// member straight from zlib, decoded once more from its start after the
// bound was passed; from a pipe, which cannot be read again, it comes
// through the reader's own buffer, as it does for any other reader. Either
// way the text, what a fault leaves of it and the fault are those of the
// reads through the stream, and the members after it are read as before.
TEST(GzioRead, ALongMemberComesOutTheSameInLargeReads) {
    const size_t bound = gzipReader::memberBound;
    const std::string small = pattern(6);
    ScratchDir dir;
    for (const size_t length : {bound + 1, 3 * bound, 40 * bound}) {
        const std::string text = pattern(length);
        const std::string gz = gzipped(text, 1);
        const size_t n = gz.size();
        const struct {
            const char* what;
            std::string bytes;
        } files[] = {
            {"intact, then a short member", gz + gzipped(small)},
            {"three of it", gz + gz + gz},
            {"a byte of the CRC flipped", flipped(gz, n - 8)},
            {"cut inside the trailer", cut(gz, n - 3)},
            {"cut inside the data", cut(gz, n / 2)},
            {"cut inside the data, after a short member", gzipped(small) + cut(gz, n / 2)},
        };
        for (const auto& f : files) {
            SCOPED_TRACE(std::to_string(length) + " bytes of text, " + f.what);
            writeBytes(dir.file("long.gz"), f.bytes);
            igzstream stream(dir.file("long.gz").c_str());
            const std::string expected = readAll(stream);
            const gzipReader::readFault fault = stream.rdbuf()->read_fault();
            for (const bool twice : {false, true}) {
                for (const size_t piece : {size_t(4096), size_t(16384), size_t(70001)}) {
                    SCOPED_TRACE("reads of " + std::to_string(piece) + (twice ? ", decoded twice" : ""));
                    EXPECT_EQ(readInPieces(dir.file("long.gz"), piece, twice), std::make_pair(expected, fault));
                }
            }
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            std::thread writer([&] {
                // A reader that stops early closes the pipe: the write
                // fails then, and no signal ends the tests.
                sigset_t pipeSignal;
                sigemptyset(&pipeSignal);
                sigaddset(&pipeSignal, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
                size_t at = 0;
                while (at < f.bytes.size()) {
                    const ssize_t w = write(ends[1], f.bytes.data() + at, f.bytes.size() - at);
                    if (w <= 0) break;
                    at += static_cast<size_t>(w);
                }
                close(ends[1]);
            });
            EXPECT_EQ(readInPieces("/dev/fd/" + std::to_string(ends[0]), 16384, true), std::make_pair(expected, fault))
                << "from a pipe";
            close(ends[0]);
            writer.join();
        }
    }
}

// zlib's allocations, failing from the nth on.
struct failingAllocator {
    int calls = 0;
    int failFrom = 0;
    static voidpf alloc(voidpf self, uInt items, uInt size) {
        failingAllocator& a = *static_cast<failingAllocator*>(self);
        return ++a.calls >= a.failFrom ? Z_NULL : std::calloc(items, size);
    }
    static void release(voidpf, voidpf p) { std::free(p); }
};

// Members of BGZF's size, read by a reader that takes its compressed
// bytes into the thread's scratch, are each decoded whole by one call of
// zlib; those that do not fit one (incompressible text) go on as before.
// The text, what a fault leaves of it and the fault are those of any other
// reader, and over whole members zlib makes no window at all.
TEST(GzioRead, MembersOfBgzfSizeComeOutTheSameDecodedWhole) {
    auto table = [](int from) {
        std::string text;
        for (int p = from; text.size() < 65000; ++p) text += "chr1\t" + std::to_string(p) + "\t" + std::to_string(p % 37) + "\n";
        return text;
    };
    auto noise = [](size_t n) {
        std::string text(n, '\0');
        std::uint32_t x = 12345;
        for (char& c : text) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        return text;
    };
    const std::string m1 = gzipped(table(0)), m2 = gzipped(table(5000)), m3 = gzipped(table(9000));
    const std::string empty = gzipped("");
    const std::string r1 = gzipped(noise(60000)), r2 = gzipped(noise(gzipReader::memberBound));
    ASSERT_GT(r2.size(), size_t(1) << 16);  // over one read of the scratch
    const struct {
        const char* what;
        std::string bytes;
    } files[] = {
        {"intact, an empty member among them", m1 + m2 + empty + m3},
        {"a byte of the second's CRC flipped", m1 + flipped(m2, m2.size() - 8) + m3},
        {"cut inside the second's data", m1 + cut(m2, m2.size() / 2)},
        {"cut inside the second's trailer", m1 + cut(m2, m2.size() - 3)},
        {"bytes after the last", m1 + m2 + "xyz"},
        {"incompressible members, one over a read", r1 + r2 + m1},
        {"the member over a read cut", r1 + cut(r2, r2.size() - 100)},
    };
    ScratchDir dir;
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        writeBytes(dir.file("m.gz"), f.bytes);
        igzstream stream(dir.file("m.gz").c_str());
        const std::string expected = readAll(stream);
        const gzipReader::readFault fault = stream.rdbuf()->read_fault();
        for (const size_t piece : {size_t(4096), size_t(8192), size_t(16384)}) {
            SCOPED_TRACE("reads of " + std::to_string(piece));
            EXPECT_EQ(readInPieces(dir.file("m.gz"), piece, true), std::make_pair(expected, fault));
        }
    }
    writeBytes(dir.file("m.gz"), m1 + m2 + empty + m3);
    failingAllocator counting;
    counting.failFrom = 1000;
    gzipReader reader;
    reader.setAllocator(failingAllocator::alloc, failingAllocator::release, &counting);
    reader.decodeLongMembersTwice(true);
    ASSERT_TRUE(reader.open(dir.file("m.gz").c_str()));
    char block[8192];
    while (reader.read(block, sizeof block) > 0) {
    }
    EXPECT_EQ(reader.fault(), gzipReader::noFault);
    EXPECT_EQ(counting.calls, 1) << "zlib's state, and no window";
}

TEST(GzioRead, CleanEndAndPlainFilesAreNotErrors) {
    const std::string data = pattern(1000);
    const struct {
        const char* what;
        std::string bytes;
        std::string content;
    } cases[] = {
        {"gzip", gzipped(data), data},
        {"two gzip members", gzipped("first\n") + gzipped("second\n"), "first\nsecond\n"},
        {"plain text", "chr1\t0\t5\n", "chr1\t0\t5\n"},
        {"plain binary", data, data},
        {"empty plain file", "", ""},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir.file("in"), c.bytes);
        igzstream in(dir.file("in").c_str());
        EXPECT_EQ(readAll(in), c.content);
        EXPECT_TRUE(in.eof());
        EXPECT_FALSE(in.bad());
        EXPECT_FALSE(in.rdbuf()->read_failed());
    }
}

// Opened at a member's first byte, on a descriptor the caller keeps, the
// reader gives the text from that member on, names the member each read
// comes from, and leaves the descriptor open and its offset where it was;
// at a byte no member starts at it gives no text, only a fault.
TEST(GzipReaderAt, ReadsFromAMemberOnAndTellsWhichMember) {
    const std::string m1 = gzipped("one\n"), m2 = gzipped("two\n"), m3 = gzipped("three\n");
    const std::string empty = gzipped("");  // as BGZF ends
    ScratchDir dir;
    writeBytes(dir.file("m.gz"), m1 + m2 + empty + m3 + empty);
    const int fd = ::open(dir.file("m.gz").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
    const std::uint64_t at2 = m1.size(), at3 = m1.size() + m2.size() + empty.size();
    const struct {
        std::uint64_t offset;
        std::vector<std::pair<std::string, std::uint64_t>> reads;  // text, member
        gzipReader::readFault fault;
    } cases[] = {
        {0, {{"one\n", 0}, {"two\n", at2}, {"three\n", at3}}, gzipReader::noFault},
        {at2, {{"two\n", at2}, {"three\n", at3}}, gzipReader::noFault},
        {at3, {{"three\n", at3}}, gzipReader::noFault},
        {at2 + 1, {}, gzipReader::corrupt},
        {at3 + m3.size() + empty.size(), {}, gzipReader::truncated},  // the file's end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        gzipReader reader;
        ASSERT_TRUE(reader.openAt(fd, c.offset));
        char buffer[64];
        for (const auto& [text, member] : c.reads) {
            ASSERT_EQ(reader.read(buffer, sizeof buffer), static_cast<long>(text.size()));
            EXPECT_EQ(std::string(buffer, text.size()), text);
            EXPECT_EQ(reader.memberOffset(), member);
        }
        EXPECT_EQ(reader.read(buffer, sizeof buffer), c.fault == gzipReader::noFault ? 0 : -1);
        EXPECT_EQ(reader.fault(), c.fault);
        EXPECT_TRUE(reader.close());
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 5);
    EXPECT_EQ(::close(fd), 0);  // still open
}

// A gzip name promises the two bytes of the magic: an empty file, or the
// first byte of the magic alone, is a cut gzip file under it, and the
// text it holds under any other name. Anything else stays plain text.
TEST(GzioRead, FileTooShortForTheGzipItsNamePromisesIsCut) {
    const struct {
        const char* name;
        std::string bytes;
        bool cut;
    } cases[] = {
        {"a.gz", "", true},
        {"a.gz", "\x1f", true},
        {"a.tgz", "", true},
        {"a.gz", "\x1f\x8b", true},
        {"a.gz", "x", false},
        {"a.gz", "\x8b", false},
        {"a.gz", "\x1fx", false},
        {"a.gz", "\n", false},
        {"a.txt", "", false},
        {"a.txt", "\x1f", false},
        {"a.gz.txt", "", false},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.bytes.size()) + " bytes");
        writeBytes(dir.file(c.name), c.bytes);
        igzstream in(dir.file(c.name).c_str());
        ASSERT_TRUE(in.good());
        const std::string text = readAll(in);
        EXPECT_EQ(in.bad(), c.cut);
        if (c.cut) {
            EXPECT_EQ(text, "");
            EXPECT_EQ(in.rdbuf()->read_fault(), gzipReader::truncated);
        } else {
            EXPECT_EQ(text, c.bytes);
            EXPECT_TRUE(in.eof());
        }
    }
}

// zlib out of memory, in inflateInit2 (its first allocation) or in inflate
// (the window, later), is a fault of its own: the tools report it as
// memory that ran out, not as a damaged file.
TEST(GzioRead, ZlibOutOfMemoryIsNoReadFault) {
    ScratchDir dir;
    const std::string data = pattern(100000);
    writeBytes(dir.file("a.gz"), gzipped(data));
    int allocations = 0;
    {
        failingAllocator counting;
        counting.failFrom = 1000;
        gzipReader reader;
        reader.setAllocator(failingAllocator::alloc, failingAllocator::release, &counting);
        ASSERT_TRUE(reader.open(dir.file("a.gz").c_str()));
        std::string text;
        char block[4096];
        for (long n; (n = reader.read(block, sizeof block)) > 0;) text.append(block, static_cast<size_t>(n));
        EXPECT_EQ(text, data);
        EXPECT_EQ(reader.fault(), gzipReader::noFault);
        allocations = counting.calls;
    }
    ASSERT_GE(allocations, 2);  // the state in inflateInit2, the window in inflate
    for (int failFrom = 1; failFrom <= allocations; ++failFrom) {
        SCOPED_TRACE("allocation " + std::to_string(failFrom) + " fails");
        failingAllocator failing;
        failing.failFrom = failFrom;
        gzipReader reader;
        reader.setAllocator(failingAllocator::alloc, failingAllocator::release, &failing);
        ASSERT_TRUE(reader.open(dir.file("a.gz").c_str()));
        std::string text;
        char block[4096];
        long n;
        while ((n = reader.read(block, sizeof block)) > 0) text.append(block, static_cast<size_t>(n));
        EXPECT_EQ(n, -1);
        EXPECT_EQ(reader.fault(), gzipReader::outOfMemory);
        EXPECT_EQ(text, data.substr(0, text.size()));
    }
}

TEST(GzioWrite, OverflowOfTheFullPutAreaHandsZlib303) {
    ScratchDir dir;
    const std::string path = dir.file("out.gz");
    const std::string data = pattern(700);
    WatchedBuf buf;
    ASSERT_NE(buf.open(path.c_str(), std::ios::out), nullptr);
    std::ostream out(&buf);

    out.write(data.data(), 302);
    EXPECT_EQ(buf.pending(), 302);
    EXPECT_TRUE(buf.writeOuts.empty());

    out.put(data[302]);
    EXPECT_EQ(buf.pending(), 0);
    EXPECT_EQ(buf.writeOuts, std::vector<long>{303});

    out.write(data.data() + 303, 302);  // a second full put area
    out.put(data[605]);
    EXPECT_EQ(buf.writeOuts, (std::vector<long>{303, 303}));

    out.write(data.data() + 606, 40);
    out.flush();  // hands the rest over without finishing the file
    EXPECT_TRUE(out.good());
    EXPECT_EQ(buf.pending(), 0);
    EXPECT_EQ(buf.writeOuts, (std::vector<long>{303, 303, 40}));

    out.write(data.data() + 646, 54);
    ASSERT_NE(buf.close(), nullptr);
    EXPECT_EQ(buf.writeOuts, (std::vector<long>{303, 303, 40, 54}));

    igzstream in(path.c_str());
    EXPECT_EQ(readAll(in), data);
    EXPECT_FALSE(in.bad());
}

TEST(GzioWrite, FailedWriteMakesTheStreamBad) {
    if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // zlib keeps a small output until the close; the close must tell.
    {
        ogzstream out("/dev/full");
        out << "a little";
        out.flush();
        EXPECT_TRUE(out.good());
        out.close();
        EXPECT_TRUE(out.bad());
    }
    // Much output fails while it is written; further characters go nowhere.
    {
        ogzstream out("/dev/full");
        std::string block(1 << 16, '\0');
        std::mt19937 noise(7);  // incompressible, so zlib must write soon
        for (char& c : block) c = static_cast<char>(noise());
        for (int i = 0; i < 32 && out.good(); ++i) out << block;
        EXPECT_TRUE(out.bad());
        for (int i = 0; i < 400; ++i) EXPECT_EQ(out.rdbuf()->sputc('x'), EOF);
        out.close();
        EXPECT_TRUE(out.bad());
        EXPECT_FALSE(out.rdbuf()->is_open());
    }
}

// Writes after a failed write-out stay inside the buffer and fail again,
// also once the user has cleared the state.
TEST(GzioWrite, WritingOnAfterAFailureStaysInTheBuffer) {
    if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ogzstream out("/dev/full");
    std::string block(1 << 16, '\0');
    std::mt19937 noise(11);
    for (char& c : block) c = static_cast<char>(noise());
    for (int i = 0; i < 64 && out.good(); ++i) out << block;
    ASSERT_TRUE(out.bad());
    for (int i = 0; i < 3; ++i) {
        out.clear();
        out << "abc" << block.substr(0, 1000);
        EXPECT_TRUE(out.bad());
    }
}

TEST(GzioDirection, WriteStreamRefusesToBeRead) {
    ScratchDir dir;
    const std::string path = dir.file("out.gz");
    ogzstream out(path.c_str());
    std::istream reader(out.rdbuf());
    EXPECT_EQ(reader.get(), EOF);
    EXPECT_TRUE(reader.eof());
    EXPECT_FALSE(reader.bad());

    out << "still writes\n";
    out.close();
    EXPECT_TRUE(out.good());
    igzstream in(path.c_str());
    EXPECT_EQ(readAll(in), "still writes\n");
}

TEST(GzioDirection, ReadStreamRefusesToBeWritten) {
    ScratchDir dir;
    const std::string data = pattern(500);
    writeBytes(dir.file("in.gz"), gzipped(data));
    igzstream in(dir.file("in.gz").c_str());
    ASSERT_EQ(in.get(), static_cast<unsigned char>(data[0]));
    // A reading buffer has no put area: even a short write is refused at
    // once instead of landing on the unread input.
    std::ostream writer(in.rdbuf());
    writer << "XXXXXXXXXX";
    EXPECT_TRUE(writer.bad());
    EXPECT_EQ(readAll(in), data.substr(1));
    in.close();
    EXPECT_FALSE(in.bad());
    EXPECT_FALSE(in.rdbuf()->is_open());
}

TEST(GzioOpen, RefusedModesTouchNoFile) {
    const struct {
        const char* what;
        int mode;
    } cases[] = {
        {"in|out", std::ios::in | std::ios::out},
        {"out|app", std::ios::out | std::ios::app},
        {"out|ate", std::ios::out | std::ios::ate},
        {"in|ate", std::ios::in | std::ios::ate},
        {"app alone", std::ios::app},
        {"neither direction", std::ios::binary},
        {"no bits", 0},
    };
    ScratchDir dir;
    const std::string kept = gzipped("kept\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ogzstream fresh;
        fresh.open(dir.file("fresh.gz").c_str(), c.mode);
        EXPECT_TRUE(fresh.bad());
        EXPECT_FALSE(fresh.rdbuf()->is_open());
        EXPECT_FALSE(exists(dir.file("fresh.gz")));

        writeBytes(dir.file("old.gz"), kept);
        igzstream old;
        old.open(dir.file("old.gz").c_str(), c.mode);
        EXPECT_TRUE(old.bad());
        EXPECT_FALSE(old.rdbuf()->is_open());
        old.close();
        EXPECT_EQ(readBytes(dir.file("old.gz")), kept);
    }
}

TEST(GzioOpen, FailedOpenSetsBadbit) {
    ScratchDir dir;
    const std::string missing = dir.file("missing.gz");
    const std::string noDir = dir.file("no/such/dir.gz");
    {
        igzstream in;
        in.open(missing.c_str());
        EXPECT_TRUE(in.bad());
        EXPECT_EQ(in.rdbuf()->is_open(), 0);
    }
    {
        igzstream in(missing.c_str());
        EXPECT_TRUE(in.bad());
        EXPECT_EQ(in.rdbuf()->is_open(), 0);
    }
    {
        ogzstream out(noDir.c_str());
        EXPECT_TRUE(out.bad());
        EXPECT_EQ(out.rdbuf()->is_open(), 0);
    }
    {
        ogzstream out;
        out.open(noDir.c_str());
        EXPECT_TRUE(out.bad());
        EXPECT_EQ(out.rdbuf()->is_open(), 0);
    }
}

TEST(GzioOpen, OpeningAnOpenStreamKeepsTheFirstFile) {
    ScratchDir dir;
    const std::string first = dir.file("first.gz");
    const std::string second = dir.file("second.gz");
    ogzstream out(first.c_str());
    out << "one ";
    out.open(second.c_str());
    EXPECT_TRUE(out.bad());
    EXPECT_TRUE(out.rdbuf()->is_open());
    EXPECT_FALSE(exists(second));

    out.clear();
    out << "two\n";
    out.close();
    EXPECT_TRUE(out.good());
    igzstream in(first.c_str());
    EXPECT_EQ(readAll(in), "one two\n");
}

TEST(GzioClose, ClosingAClosedStreamChangesNothing) {
    ScratchDir dir;
    igzstream never;
    never.close();
    EXPECT_TRUE(never.good());
    EXPECT_EQ(never.rdbuf()->close(), nullptr);

    ogzstream twice(dir.file("out.gz").c_str());
    twice << "x";
    twice.close();
    EXPECT_TRUE(twice.good());
    twice.close();
    EXPECT_TRUE(twice.good());
}

// Characters put after close land in the put area without a write-out;
// flushing them must fail, not hand them to the handle gzclose released
// (the sanitizer build sees such a use).
TEST(GzioClose, FlushAfterCloseFails) {
    ScratchDir dir;
    ogzstream out(dir.file("out.gz").c_str());
    out << "a";
    out.close();
    ASSERT_TRUE(out.good());
    out << "b";
    out.flush();
    EXPECT_TRUE(out.bad());
    igzstream in(dir.file("out.gz").c_str());
    EXPECT_EQ(readAll(in), "a");
}

TEST(GzioClose, CloseEmptiesTheGetArea) {
    ScratchDir dir;
    writeBytes(dir.file("a.gz"), gzipped(pattern(200)));
    igzstream in(dir.file("a.gz").c_str());
    ASSERT_NE(in.get(), EOF);
    ASSERT_GT(in.rdbuf()->in_avail(), 0);
    in.close();
    EXPECT_EQ(in.rdbuf()->in_avail(), 0);
    EXPECT_EQ(in.get(), EOF);
}

static_assert(!std::is_copy_constructible<gzstreambuf>::value &&
                  !std::is_copy_assignable<gzstreambuf>::value,
              "a copied buffer would close its zlib handle twice");
static_assert(!std::is_copy_constructible<igzstream>::value &&
                  !std::is_copy_constructible<ogzstream>::value,
              "streams own their buffer");

// The overrides are public, so a caller can drive the buffer directly.
TEST(GzioBuffer, OverridesCanBeCalledDirectly) {
    ScratchDir dir;
    const std::string path = dir.file("direct.gz");
    gzstreambuf out;
    ASSERT_NE(out.open(path.c_str(), std::ios::out), nullptr);
    EXPECT_EQ(out.overflow('A'), 'A');
    EXPECT_EQ(out.sputn("bc", 2), 2);
    EXPECT_EQ(out.sync(), 0);
    EXPECT_EQ(out.underflow(), EOF);  // not open for reading
    ASSERT_NE(out.close(), nullptr);

    gzstreambuf in;
    ASSERT_NE(in.open(path.c_str(), std::ios::in), nullptr);
    EXPECT_EQ(in.underflow(), 'A');
    EXPECT_EQ(in.underflow(), 'A');  // underflow does not advance
    EXPECT_EQ(in.overflow('x'), EOF);
    EXPECT_EQ(in.sync(), 0);
    in.close();
}

TEST(GzioState, EofSurvivesCloseAndReopenUntilCleared) {
    ScratchDir dir;
    const std::string path = dir.file("a.gz");
    writeBytes(path, gzipped("abc"));
    igzstream in(path.c_str());
    EXPECT_EQ(readAll(in), "abc");
    ASSERT_TRUE(in.eof());

    in.close();
    EXPECT_TRUE(in.eof());
    in.open(path.c_str());
    EXPECT_TRUE(in.rdbuf()->is_open());
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(in.get(), EOF);  // a stream that failed stays failed

    in.clear();
    EXPECT_EQ(readAll(in), "abc");
    EXPECT_FALSE(in.bad());
}

}  // namespace
