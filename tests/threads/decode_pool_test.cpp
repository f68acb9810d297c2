// Gzip files decoded ahead on a decodePool: each gives exactly the bytes
// and the end (clean or the same fault) that the gzipReader gives on its
// own, also when many files share few threads, when they are read in turn
// at different speeds, and when they are closed with blocks still on the
// way. The stream over it leaves a line reader in the states igzstream
// leaves it in.
#include "decode_pool.h"
#include "file_holder.h"
#include "gzio.h"
#include "gzip_reader.h"
#include "line_reader.h"
#include "holder_creator.h"
#include "prefetch_stream.h"

#include "test_files.h"
#include "thread_signals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testfiles;

// A table of lines lines, each a little different, so it does not compress
// to nothing: about 20 bytes a line.
std::string table(int lines, int seed = 0) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "chr" + std::to_string(i / 50000 + seed) + "\t" + std::to_string(i) + "\t" +
                std::to_string((i * 7919 + seed) % 1000) + "\n";
    return text;
}

struct readOut {
    std::string text;
    gzipReader::readFault fault = gzipReader::noFault;
    bool operator==(const readOut& o) const { return text == o.text && fault == o.fault; }
};

readOut readAlone(const std::string& path) {
    readOut got;
    gzipReader reader;
    if (!reader.open(path.c_str())) return got;
    char chunk[5000];
    long n;
    while ((n = reader.read(chunk, sizeof chunk)) > 0) got.text.append(chunk, static_cast<size_t>(n));
    got.fault = reader.fault();
    return got;
}

readOut readAhead(decodePool& pool, const std::string& path) {
    readOut got;
    prefetchReader reader(pool);
    if (!reader.open(path.c_str())) return got;
    char* data;
    size_t n;
    while ((n = reader.next(data)) > 0) got.text.append(data, n);
    got.fault = reader.fault();
    EXPECT_EQ(reader.next(data), 0u) << "the end is not the end";
    EXPECT_TRUE(reader.close());
    return got;
}

// Files of every kind of end the reader knows, long and short.
std::vector<std::pair<std::string, std::string>> faultFiles() {
    const std::string longText = table(60000);  // several blocks
    const std::string whole = gzipped(longText, 1);
    const std::string second = gzipped(table(3000, 7));
    std::string crc = whole;
    crc[crc.size() - 6] ^= 0x55;
    std::string data = whole;
    data[data.size() * 3 / 4] ^= 0x55;
    std::string secondDamaged = second;
    secondDamaged[0] = 0x1e;
    std::string secondCrc = second;  // held for its check, then dropped
    secondCrc[secondCrc.size() - 8] ^= 0x01;
    return {
        {"whole", whole},
        {"two members", whole + second},
        {"cut in the middle", whole.substr(0, whole.size() / 2)},
        {"cut in the trailer", whole.substr(0, whole.size() - 3)},
        {"bad crc", crc},
        {"damaged data", data},
        {"damaged second member", whole + secondDamaged},
        {"a held member with a bad crc", second + second + secondCrc},
        {"bytes after the last member", whole + "chr1\t2\t6\n"},
        {"zeros after the last member", whole + std::string(100, '\0')},
        {"one byte of a second member", whole + second.substr(0, 1)},
        {"header only", whole.substr(0, 10)},
        {"plain text", longText},
        {"xz data", std::string("\xfd" "7zXZ\0\0\x04", 8) + longText},
        {"empty", ""},
        {"one byte", "\x1f"},
    };
}

TEST(DecodePool, SameBytesAndSameEndAsTheReaderAlone) {
    ScratchDir dir;
    for (int threads : {1, 3}) {
        decodePool pool(threads);
        for (const auto& [name, bytes] : faultFiles()) {
            SCOPED_TRACE(name + ", " + std::to_string(threads) + " threads");
            const std::string path = dir.file("f.gz");
            writeBytes(path, bytes);
            const readOut alone = readAlone(path);
            const readOut ahead = readAhead(pool, path);
            EXPECT_EQ(ahead.fault, alone.fault);
            EXPECT_EQ(ahead.text.size(), alone.text.size());
            EXPECT_TRUE(ahead == alone);
        }
    }
}

TEST(DecodePool, UnreadableFileIsAFaultNotTheEnd) {
    ScratchDir dir;
    decodePool pool(2);
    const readOut ahead = readAhead(pool, dir.file(""));  // the directory itself
    EXPECT_EQ(ahead.fault, gzipReader::ioError);
    EXPECT_EQ(ahead.text, "");
    prefetchReader missing(pool);
    EXPECT_FALSE(missing.open(dir.file("none.gz").c_str()));
    EXPECT_FALSE(missing.is_open());
}

// Many files, few threads: read in turn, a block at a time, some files
// read twice as often as others, as a merge reads inputs of unlike density.
// The files past the pool's first readers decode their long members twice,
// and those past the first few hundred fill smaller blocks.
TEST(DecodePool, ManyFilesShareFewThreads) {
    ScratchDir dir;
    const int files = static_cast<int>(prefetchReader::smallBlocksFrom) + 24;
    static_assert(prefetchReader::smallBlocksFrom > prefetchReader::heldReaders, "both kinds are read");
    std::vector<std::string> kinds;
    for (int k = 0; k < 10; ++k) kinds.push_back(gzipped(table(4000 + 4000 * (k % 5), k), 1));
    for (int i = 0; i < files; ++i) {
        std::string bytes = kinds[i % 10];
        if (i % 7 == 3) bytes.resize(bytes.size() - 2);  // a few are cut
        writeBytes(dir.file(std::to_string(i) + ".gz"), bytes);
    }
    decodePool pool(3);
    std::vector<std::unique_ptr<prefetchReader>> readers;
    for (int i = 0; i < files; ++i) {
        readers.push_back(std::make_unique<prefetchReader>(pool));
        ASSERT_TRUE(readers.back()->open(dir.file(std::to_string(i) + ".gz").c_str()));
    }
    EXPECT_EQ(pool.threadCount(), 3);
    std::vector<std::string> got(files);
    std::vector<bool> ended(files, false);
    for (int left = files; left > 0;) {
        for (int i = 0; i < files; ++i) {
            for (int turn = 0; turn < 1 + i % 2 && !ended[i]; ++turn) {
                char* data;
                const size_t n = readers[i]->next(data);
                got[i].append(data, n);
                if (n == 0) {
                    ended[i] = true;
                    --left;
                }
            }
        }
    }
    for (int i = 0; i < files; ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const readOut alone = readAlone(dir.file(std::to_string(i) + ".gz"));
        EXPECT_EQ(readers[i]->fault(), alone.fault);
        EXPECT_EQ(readers[i]->fault() == gzipReader::noFault, i % 7 != 3);
        EXPECT_TRUE(got[i] == alone.text);
        EXPECT_TRUE(readers[i]->close());
    }
}

TEST(DecodePool, NoMoreThreadsThanFiles) {
    ScratchDir dir;
    writeBytes(dir.file("a.gz"), gzipped(table(100)));
    decodePool pool(8);
    prefetchReader a(pool), b(pool);
    ASSERT_TRUE(a.open(dir.file("a.gz").c_str()));
    ASSERT_TRUE(b.open(dir.file("a.gz").c_str()));
    EXPECT_EQ(pool.threadCount(), 2);
}

// Without any thread the reader decodes on its own thread, block by block.
TEST(DecodePool, PoolWithoutThreadsDecodesOnTheCaller) {
    ScratchDir dir;
    const std::string path = dir.file("a.gz");
    std::string bytes = gzipped(table(30000), 1);
    bytes.resize(bytes.size() - 1);
    writeBytes(path, bytes);
    decodePool pool(0);
    const readOut ahead = readAhead(pool, path);
    EXPECT_EQ(pool.threadCount(), 0);
    EXPECT_TRUE(ahead == readAlone(path));
    EXPECT_EQ(ahead.fault, gzipReader::truncated);
}

// Only the main thread may take a stop signal, so that it can keep one out
// of the final rename of the output (output_guard.h): the pool's threads
// start with the three held.
TEST(DecodePool, ThreadsStartWithTheStopSignalsHeld) {
    ScratchDir dir;
    const std::string path = dir.file("a.gz");
    writeBytes(path, gzipped(table(100)));
    {
        // A sanitizer starts a thread of its own with the first one; let it.
        decodePool first(1);
        prefetchReader reader(first);
        ASSERT_TRUE(reader.open(path.c_str()));
    }
    const std::set<std::string> before = threadsignals::threadIds();
    decodePool pool(2);
    prefetchReader a(pool), b(pool);
    ASSERT_TRUE(a.open(path.c_str()));
    ASSERT_TRUE(b.open(path.c_str()));
    ASSERT_EQ(pool.threadCount(), 2);
    int started = 0;
    for (const std::string& id : threadsignals::threadIds()) {
        if (before.count(id) != 0) continue;
        ++started;
        EXPECT_EQ(threadsignals::stopSignalsNotHeld(id), "") << "thread " << id;
    }
    EXPECT_EQ(started, 2);
}

// Closing, reopening and dropping readers while their blocks are still
// being decoded: every close waits for its thread, nothing hangs.
TEST(DecodePool, ClosedWhileDecodingAhead) {
    ScratchDir dir;
    const std::string path = dir.file("a.gz");
    writeBytes(path, gzipped(table(100000), 1));
    const std::string text = table(100000);
    decodePool pool(2);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<prefetchReader>> readers;
        for (int i = 0; i < 6; ++i) {
            readers.push_back(std::make_unique<prefetchReader>(pool));
            ASSERT_TRUE(readers.back()->open(path.c_str()));
        }
        char* data;
        for (int i = 0; i < 6; i += 2) {
            for (int b = 0; b < round % 4; ++b) readers[i]->next(data);
            EXPECT_TRUE(readers[i]->close());
            // Reopened, the file starts again from its first byte.
            ASSERT_TRUE(readers[i]->open(path.c_str()));
            const size_t n = readers[i]->next(data);
            ASSERT_GT(n, 0u);
            EXPECT_EQ(std::string(data, n), text.substr(0, n));
        }
        readers.clear();  // dropped open, some mid-way
    }
}

// What a line reader makes of a file over each stream: its lines, where it
// stopped and how.
std::string linesThrough(std::istream& in) {
    lineReader reader(in);
    std::string out;
    for (;;) {
        const std::string_view line = reader.next();
        if (reader.state() & std::ios::failbit) break;
        out.append(line);
        out += '|';
        if (reader.state() != std::ios::goodbit) break;
    }
    return out + " state " + std::to_string(reader.state()) + " fault " +
           std::to_string(reader.fault()) + " lines " + std::to_string(reader.lineCount());
}

// The gzip file at path read by a line reader over iprefetchstream, as
// over igzstream: the same lines, end and fault.
void expectLinesAsOverIgzstream(decodePool& pool, const std::string& path) {
    igzstream gz(path.c_str());
    iprefetchstream ahead(pool);
    ahead.open(path.c_str());
    ASSERT_FALSE(ahead.fail());
    EXPECT_EQ(linesThrough(ahead), linesThrough(gz));
    EXPECT_EQ(ahead.bad(), gz.bad());
    EXPECT_EQ(ahead.rdbuf()->read_failed(), gz.rdbuf()->read_failed());
    EXPECT_EQ(ahead.rdbuf()->read_fault(), gz.rdbuf()->read_fault());
    ahead.close();
}

TEST(PrefetchStream, LineReaderEndsAsOverIgzstream) {
    ScratchDir dir;
    decodePool pool(2);
    for (const auto& [name, bytes] : faultFiles()) {
        SCOPED_TRACE(name);
        writeBytes(dir.file("f.gz"), bytes);
        expectLinesAsOverIgzstream(pool, dir.file("f.gz"));
    }
}

// The reader reads in the blocks the pool lends it, and puts together
// only the lines their ends cut: the lines, the end and the fault must be
// those it gives over igzstream, where it reads into a buffer of its own,
// wherever a block's end falls in a line.
TEST(PrefetchStream, LinesReadInTheLentBlocksAreThoseOfIgzstream) {
    const size_t block = prefetchReader::blockSize;
    const size_t longest = lineReader::maxLineLength;
    auto lines16 = [](int count) {  // 16 bytes a line: a block ends at a line's end
        std::string text;
        char line[32];
        for (int i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, "c\t%07d\t%05d\n", i, i % 99991);
            text += line;
        }
        return text;
    };
    const std::string shortLines = table(3000);
    std::string openEnded = lines16(static_cast<int>(block / 16) - 1) + "c\t1\t";
    openEnded += std::string(block - openEnded.size() + 5000, '7');  // the last line, cut by a block's end
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a block's end in every few lines", table(60000)},
        {"every block ending with a line feed", lines16(20000)},
        {"a line over three blocks amid short ones",
         shortLines + "c\t1\t" + std::string(2 * block + 999, '5') + "\n" + shortLines},
        {"a last line without a line feed over a block's end", openEnded},
        {"a line as long as may be", "c\t1\t" + std::string(longest - 4, '3') + "\n" + shortLines},
        {"a line one byte longer", "c\t1\t" + std::string(longest - 3, '3') + "\n" + shortLines},
        {"a last line too long, without a line feed", shortLines + std::string(longest + 1, '3')},
        {"gzip data inside", gzipped(shortLines)},
        {"nothing", ""},
        {"one line feed", "\n"},
    };
    ScratchDir dir;
    decodePool pool(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir.file("f.gz"), gzipped(c.text, 1));
        expectLinesAsOverIgzstream(pool, dir.file("f.gz"));
    }
}

TEST(PrefetchStream, OpenAndCloseSetBadbitAsIgzstream) {
    ScratchDir dir;
    decodePool pool(1);
    iprefetchstream missing(pool);
    missing.open(dir.file("none.gz").c_str());
    EXPECT_TRUE(missing.bad());

    writeBytes(dir.file("a.gz"), gzipped("c\t1\t2\n"));
    iprefetchstream writing(pool);
    writing.open(dir.file("a.gz").c_str(), std::ios::out);
    EXPECT_TRUE(writing.bad());

    iprefetchstream in(pool);
    in.open(dir.file("a.gz").c_str());
    EXPECT_TRUE(in.good());
    in.open(dir.file("a.gz").c_str());  // already open: refused
    EXPECT_TRUE(in.bad());
    in.clear();
    in.close();
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.rdbuf()->sgetc(), EOF);  // nothing after close
    EXPECT_EQ(readBytes(dir.file("a.gz")), gzipped("c\t1\t2\n"));
}

// With decoding threads the creator reads gzip names ahead and every other
// name as before; the holders give the same messages and lines.
TEST(PrefetchHolder, CreatorReadsOnlyGzipNamesAhead) {
    ScratchDir dir;
    const std::string text = table(20000);
    writeBytes(dir.file("a.gz"), gzipped(text));
    writeBytes(dir.file("a.txt"), text);
    const struct {
        const char* name;
        int threads;
        bool ahead;
    } cases[] = {{"a.gz", 2, true}, {"a.gz", 0, false}, {"a.txt", 2, false}};
    std::string positions;
    for (int i = 0; i < 20000; ++i) positions += std::to_string(i) + ",";
    std::string firstMessages;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(c.threads));
        fileHolderCreator creator;
        creator.setDecodeThreads(c.threads);
        testing::internal::CaptureStderr();
        std::unique_ptr<FileHolder> in(creator.createIn(dir.file(c.name)));
        EXPECT_EQ(dynamic_cast<iFileHolder<iprefetchstream>*>(in.get()) != nullptr, c.ahead);
        std::string lines;
        std::string_view fields[3];
        while (in->getFields(fields)) lines += std::string(fields[1]) + ",";
        EXPECT_TRUE(in->eof());
        EXPECT_FALSE(in->bad());
        EXPECT_EQ(in->lineNumber(), 20000u);
        EXPECT_TRUE(in->close());
        const std::string messages = dir.shorten(testing::internal::GetCapturedStderr());
        if (c.name == std::string("a.gz")) {
            if (firstMessages.empty()) firstMessages = messages;
            EXPECT_EQ(messages, firstMessages);
        }
        EXPECT_EQ(lines, positions);
    }
}

// The text of a holder, line by line, as the walk reads it.
std::string linesOf(FileHolder& in) {
    std::string lines;
    std::string_view fields[3];
    while (in.getFields(fields))
        lines += std::string(fields[0]) + "\t" + std::string(fields[1]) + "\t" + std::string(fields[2]) + "\n";
    return lines;
}

// The messages of createIn(name) from a creator that expects nothing.
std::string messagesAlone(const ScratchDir& dir, const std::string& name) {
    fileHolderCreator alone;
    alone.setDecodeThreads(2);
    testing::internal::CaptureStderr();
    std::unique_ptr<FileHolder> in(alone.createIn(dir.file(name)));
    return dir.shorten(testing::internal::GetCapturedStderr());
}

// Told the inputs to come, the creator opens gzip files ahead of their
// turn, yet each input speaks and fails only at its turn, in its order, as
// it would alone. One opened ahead reads the file it opened (here, one
// removed before its turn); a pipe is never opened ahead, since its open
// waits for a writer; a name asked for out of order is opened then.
TEST(PrefetchHolder, InputsOpenedAheadSpeakAndFailAtTheirTurn) {
    ScratchDir dir;
    const std::string first = table(3000), third = table(2000, 3), plain = table(10, 5);
    writeBytes(dir.file("a.gz"), gzipped(first));
    writeBytes(dir.file("c.gz"), gzipped(third));
    writeBytes(dir.file("d.txt"), plain);
    const std::string pipe = dir.file("p.gz");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Were the pipe opened, its open would wait here for a writer: a writer
    // opened without waiting finds it, tells of it and lets the open end.
    std::atomic<bool> done{false}, pipeOpened{false};
    std::thread watch([&] {
        while (!done) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                pipeOpened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    std::string expected = messagesAlone(dir, "a.gz") + messagesAlone(dir, "missing.gz");
    fileHolderCreator creator;
    creator.setDecodeThreads(2);
    creator.expectInputs({dir.file("a.gz"), dir.file("missing.gz"), dir.file("c.gz"), dir.file("d.txt"),
                          dir.file("p.gz")});
    testing::internal::CaptureStderr();
    std::unique_ptr<FileHolder> a(creator.createIn(dir.file("a.gz")));
    std::unique_ptr<FileHolder> missing(creator.createIn(dir.file("missing.gz")));
    EXPECT_EQ(dir.shorten(testing::internal::GetCapturedStderr()), expected);
    ASSERT_TRUE(a);
    EXPECT_FALSE(missing);

    expected = messagesAlone(dir, "c.gz") + messagesAlone(dir, "d.txt");
    ASSERT_EQ(std::remove(dir.file("c.gz").c_str()), 0);
    testing::internal::CaptureStderr();
    std::unique_ptr<FileHolder> c(creator.createIn(dir.file("c.gz")));
    std::unique_ptr<FileHolder> d(creator.createIn(dir.file("d.txt")));
    EXPECT_EQ(dir.shorten(testing::internal::GetCapturedStderr()), expected);
    ASSERT_TRUE(c && d);
    EXPECT_EQ(linesOf(*a), first);
    EXPECT_EQ(linesOf(*c), third);
    EXPECT_EQ(linesOf(*d), plain);
    EXPECT_TRUE(a->eof() && c->eof() && !a->bad() && !c->bad());

    // Out of order: b.gz, expected second, is asked for first.
    writeBytes(dir.file("b.gz"), gzipped(third));
    creator.expectInputs({dir.file("a.gz"), dir.file("b.gz")});
    testing::internal::CaptureStderr();
    std::unique_ptr<FileHolder> b(creator.createIn(dir.file("b.gz")));
    std::unique_ptr<FileHolder> again(creator.createIn(dir.file("a.gz")));
    const std::string told = dir.shorten(testing::internal::GetCapturedStderr());
    EXPECT_EQ(told, messagesAlone(dir, "b.gz") + messagesAlone(dir, "a.gz"));
    ASSERT_TRUE(b && again);
    EXPECT_EQ(linesOf(*b), third);
    EXPECT_EQ(linesOf(*again), first);

    done = true;
    watch.join();
    EXPECT_FALSE(pipeOpened);
}

}  // namespace
