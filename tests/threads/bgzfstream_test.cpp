// The BGZF output stream, on 0, 1 and 4 compression threads: what it
// writes decompresses to exactly what was written (through our igzstream
// and through zlib), is BGZF to htslib's own tools and is not cut into
// small members by a flush, nor changed by threads that help compress;
// failed opens, refused modes and failed writes show as badbit, a full
// disk also while writing, and close says whether everything arrived.
// The threads run while the file is open, and after close, also a failed
// one, every thread and descriptor is given back.
#include "bgzfstream.h"
#include "gzio.h"

#include "test_files.h"
#include "thread_signals.h"

#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testfiles;

// Table-like text, different in every line, so a lost or doubled block shows.
std::string tableText(size_t lines) {
    std::string text;
    std::mt19937 rng(11);
    for (size_t i = 0; i < lines; ++i)
        text += "chr1\t" + std::to_string(i) + "\t" + std::to_string(rng() % 100) + "\n";
    return text;
}

std::string readWithIgzstream(const std::string& path) {
    igzstream in(path.c_str());
    std::string text;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) text.append(chunk, static_cast<size_t>(in.gcount()));
    EXPECT_FALSE(in.bad()) << path;
    return text;
}

// What a shell command printed.
std::string output(const std::string& command) {
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char chunk[256];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) text.append(chunk, n);
        pclose(p);
    }
    return text;
}

// The sizes of the BGZF members of a file, as their headers give them;
// empty when a header is not BGZF's.
std::vector<size_t> memberSizes(const std::string& bytes) {
    std::vector<size_t> sizes;
    for (size_t at = 0; at < bytes.size();) {
        const unsigned char* h = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        if (bytes.size() - at < 18 || h[0] != 0x1f || h[1] != 0x8b || h[3] != 4 || h[12] != 'B' ||
            h[13] != 'C')
            return {};
        const size_t size = (h[16] | (h[17] << 8)) + 1u;
        sizes.push_back(size);
        at += size;
    }
    return sizes;
}

int entries(const char* folder) {
    int count = 0;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++count;
        closedir(d);
    }
    return count;
}

// Threads and open descriptors: what a stream must give back at close.
std::string threadsAndFiles() {
    // opendir's own descriptor is counted alike every time.
    return std::to_string(entries("/proc/self/task")) + " threads, " +
           std::to_string(entries("/proc/self/fd")) + " files";
}

int threadsOfThisProcess() { return entries("/proc/self/task"); }

// A joined thread may linger in /proc/self/task for a moment while the
// kernel finishes its exit, so the count is given a second to settle;
// a thread that was never joined stays and fails the test all the same.
std::string threadsAndFilesOnceSettledTo(const std::string& expected) {
    std::string now = threadsAndFiles();
    for (int i = 0; i < 100 && now != expected; ++i) {
        usleep(10000);
        now = threadsAndFiles();
    }
    return now;
}

// The count once the threads of a stream just closed have left: the same
// for a tenth of a second (at most three seconds of waiting).
std::string settledThreadsAndFiles() {
    std::string last = threadsAndFiles();
    for (int same = 0, i = 0; same < 10 && i < 300; ++i) {
        usleep(10000);
        const std::string now = threadsAndFiles();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

class BgzfStreamTest : public testing::TestWithParam<int> {
protected:
    int threads() const { return GetParam(); }
    ScratchDir dir;
};

std::string threadsName(const testing::TestParamInfo<int>& info) {
    return std::to_string(info.param) + "Threads";
}

TEST_P(BgzfStreamTest, DecompressesToWhatWasWritten) {
    // Pieces of every size class: single characters, small pieces that
    // gather, pieces the size of the buffer and larger, which go straight on.
    const std::string text = tableText(200000);
    const size_t sizes[] = {1, 7, 100, 65535, 65536, 65537, 300000, 3};
    const std::string path = dir.file("out.gz");
    {
        obgzfstream out(threads());
        out.open(path.c_str());
        ASSERT_TRUE(out.is_open());
        size_t at = 0;
        for (size_t i = 0; at < text.size(); ++i) {
            const size_t n = std::min(sizes[i % 8], text.size() - at);
            if (n == 1)
                out.put(text[at]);
            else
                out.write(text.data() + at, static_cast<std::streamsize>(n));
            at += n;
        }
        ASSERT_TRUE(out.good());
        out.close();
        EXPECT_FALSE(out.fail());
        EXPECT_FALSE(out.is_open());
    }
    EXPECT_TRUE(readWithIgzstream(path) == text);
    EXPECT_TRUE(gunzipFile(path) == text);
    EXPECT_EQ(std::system(("bgzip -t " + path + " 2>&1").c_str()), 0);
    EXPECT_NE(output("htsfile " + path).find("BGZF"), std::string::npos);
    // Blocks of up to 64 KiB: a text this long needs many, and the last is BGZF's end marker.
    const std::vector<size_t> members = memberSizes(readBytes(path));
    EXPECT_GT(members.size(), text.size() / 65536);
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(members.back(), 28u);
}

TEST_P(BgzfStreamTest, BlocksCompressedByHelpersLeaveTheSameFile) {
    // Threads of the caller's compress waiting blocks beside the pool's:
    // the file is the one written without them, byte for byte. Without a
    // pool every block is compressed as it is queued: nothing to help with.
    const std::string text = tableText(300000);
    const std::string alone = dir.file("alone.gz"), helped = dir.file("helped.gz");
    {
        obgzfstream out(threads());
        out.open(alone.c_str());
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        ASSERT_FALSE(out.fail());
    }
    std::atomic<int> blocksHelped{0};
    {
        obgzfstream out(threads());
        out.open(helped.c_str());
        std::atomic<bool> writing{true};
        std::vector<std::thread> helpers;
        for (int i = 0; i < 3; ++i)
            helpers.emplace_back([&] {
                while (writing) {
                    if (out.rdbuf()->help())
                        ++blocksHelped;
                    else
                        std::this_thread::yield();
                }
            });
        for (size_t at = 0; at < text.size(); at += 5000)
            out.write(text.data() + at, static_cast<std::streamsize>(std::min<size_t>(5000, text.size() - at)));
        writing = false;
        for (std::thread& h : helpers) h.join();
        out.close();
        ASSERT_FALSE(out.fail());
    }
    EXPECT_TRUE(readBytes(helped) == readBytes(alone));
    if (threads() == 0) {
        EXPECT_EQ(blocksHelped, 0);
    }
}

TEST_P(BgzfStreamTest, NothingWrittenIsAnEmptyBgzfFile) {
    const std::string path = dir.file("empty.gz");
    obgzfstream out(threads());
    out.open(path.c_str());
    out.close();
    EXPECT_FALSE(out.fail());
    EXPECT_EQ(gunzipFile(path), "");
    EXPECT_EQ(memberSizes(readBytes(path)), std::vector<size_t>{28});
    EXPECT_EQ(std::system(("bgzip -t " + path + " 2>&1").c_str()), 0);
}

TEST_P(BgzfStreamTest, FlushDoesNotCutTheFileIntoSmallMembers) {
    const std::string path = dir.file("lines.gz");
    std::string text;
    {
        obgzfstream out(threads());
        out.open(path.c_str());
        for (int i = 0; i < 1000; ++i) {
            out << "line " << i << std::endl;
            text += "line " + std::to_string(i) + "\n";
        }
        EXPECT_TRUE(out.good());
    }
    EXPECT_EQ(gunzipFile(path), text);
    EXPECT_EQ(memberSizes(readBytes(path)).size(), 2u) << "one member of data, one end marker";
}

TEST_P(BgzfStreamTest, DestroyedOpenStreamCompletesTheFile) {
    const std::string path = dir.file("left.gz");
    const std::string text = tableText(50000);
    {
        obgzfstream out(threads());
        out.open(path.c_str());
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    EXPECT_TRUE(gunzipFile(path) == text);
    EXPECT_EQ(std::system(("bgzip -t " + path + " 2>&1").c_str()), 0);
}

// Every thread is joined after a failure too, wherever it showed.
TEST_P(BgzfStreamTest, FullDiskFailsWhileWritingAndAtClose) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    obgzfstream(threads()).open("/dev/full");  // a sanitizer's own thread starts with the first
    const std::string before = settledThreadsAndFiles();
    // A little text is only pending when the disk is found full: close says so.
    {
        obgzfstream out(threads());
        out.open("/dev/full");
        ASSERT_TRUE(out.is_open());
        out << "c\t1\t5\n";
        EXPECT_TRUE(out.good());
        out.close();
        EXPECT_TRUE(out.bad());
        EXPECT_EQ(threadsAndFilesOnceSettledTo(before), before);
    }
    // Much text fails on its way; later writes are refused, close fails too.
    {
        testing::internal::CaptureStderr();
        obgzfstream out(threads());
        out.open("/dev/full");
        const std::string block(1 << 16, 'x');
        int written = 0;
        while (out.good() && written < 1000) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            ++written;
        }
        EXPECT_TRUE(out.bad());
        EXPECT_LT(written, 1000) << "the full disk must show before the end";
        out.clear();
        out.write(block.data(), 10);
        EXPECT_TRUE(out.bad()) << "a failed stream takes nothing more";
        out.clear();
        out.close();
        EXPECT_TRUE(out.bad());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "htslib's log is off";
        EXPECT_EQ(threadsAndFilesOnceSettledTo(before), before);
    }
}

TEST_P(BgzfStreamTest, ThreadsRunWhileOpenAndAreJoinedAtClose) {
    const std::string path = dir.file("t.gz");
    // A sanitizer starts a thread of its own with the first one; let it.
    obgzfstream(threads()).open(path.c_str());
    // Its threads are joined, but may linger in the count for a moment.
    const std::string beforeAll = settledThreadsAndFiles();
    const int before = std::stoi(beforeAll);
    const std::set<std::string> beforeIds = threadsignals::threadIds();
    obgzfstream out(threads());
    out.open(path.c_str());
    const std::string text = tableText(100000);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // The pool's, and no other: the blocks are written by the caller's thread.
    EXPECT_EQ(threadsOfThisProcess(), before + threads());
    // Each holds the stop signals, which only the main thread takes.
    for (const std::string& id : threadsignals::threadIds()) {
        if (beforeIds.count(id) != 0) continue;
        EXPECT_EQ(threadsignals::stopSignalsNotHeld(id), "") << "thread " << id;
    }
    out.close();
    EXPECT_EQ(threadsAndFilesOnceSettledTo(beforeAll), beforeAll);
    EXPECT_FALSE(out.fail());
}

INSTANTIATE_TEST_SUITE_P(Threads, BgzfStreamTest, testing::Values(0, 1, 4), threadsName);

TEST(BgzfStreamOpen, FailuresSetBadbitAndTouchNoFile) {
    ScratchDir dir;
    const std::string missing = dir.file("no-such-dir/out.gz");
    obgzfstream noDir(2);
    noDir.open(missing.c_str());
    EXPECT_TRUE(noDir.bad());
    EXPECT_FALSE(noDir.is_open());

    const std::ios::openmode refused[] = {std::ios::in, std::ios::out | std::ios::in,
                                          std::ios::out | std::ios::app, std::ios::out | std::ios::ate,
                                          std::ios::binary};
    for (std::ios::openmode mode : refused) {
        const std::string path = dir.file("refused.gz");
        obgzfstream out(2);
        out.open(path.c_str(), mode);
        EXPECT_TRUE(out.bad());
        EXPECT_FALSE(out.is_open());
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(BgzfStreamOpen, OpeningAnOpenStreamKeepsTheFirstFile) {
    ScratchDir dir;
    const std::string first = dir.file("first.gz"), second = dir.file("second.gz");
    {
        obgzfstream out(2);
        out.open(first.c_str());
        out << "one";
        out.open(second.c_str());
        EXPECT_TRUE(out.bad());
        EXPECT_FALSE(std::filesystem::exists(second));
        out.clear();
        out << "two";
        out.close();
        EXPECT_FALSE(out.fail());
    }
    EXPECT_EQ(gunzipFile(first), "onetwo");
}

TEST(BgzfStreamClose, ClosingAClosedStreamChangesNothing) {
    ScratchDir dir;
    obgzfstream never(2);
    never.close();
    EXPECT_TRUE(never.good());

    const std::string path = dir.file("twice.gz");
    obgzfstream out(2);
    out.open(path.c_str());
    out << "x";
    out.close();
    out.close();
    EXPECT_TRUE(out.good());
    EXPECT_EQ(gunzipFile(path), "x");
}

TEST(BgzfStreamClose, TheFileIsOnlyTheLocalPathNamed) {
    // htslib alone would take "-" for standard output.
    ScratchDir dir;
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.file(""));
    {
        obgzfstream out(1);
        out.open("-");
        out << "dash";
        out.close();
        EXPECT_FALSE(out.fail());
    }
    std::filesystem::current_path(cwd);
    EXPECT_EQ(gunzipFile(dir.file("-")), "dash");
}

}  // namespace
