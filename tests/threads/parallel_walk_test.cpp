// The walk in parts when an input's text breaks off after it was mapped:
// the run ends as a read error ends the one-thread walk.
#include "bgzf_files.h"
#include "covheap.h"
#include "file_holder.h"
#include "holder_creator.h"
#include "parallel_walk.h"
#include "table_writer.h"
#include "test_files.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <htslib/hts_log.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using testfiles::ScratchDir;

namespace {

std::string table(int positions) {
    std::string text;
    for (int pos = 0; pos < positions; ++pos)
        text += "c\t" + std::to_string(pos) + "\t" + std::to_string(pos % 50 + 1) + "\n";
    return text;
}

// text into name: as BGZF, or as it stands.
void writeTable(const std::string& name, const std::string& text, bool bgzf) {
    if (bgzf)
        testfiles::writeBgzf(name, text);
    else
        testfiles::writeBytes(name, text);
}

}  // namespace

// b is cut to a third of its size between its map and the walk (as by a
// file changed during the run): the table keeps the lines of the steps up
// to where b broke off, b's column never 0 in them, and b's error line is
// the last message, never a table of zeros in b's place and a clean end.
TEST(ParallelWalk, InputCutAfterItsMapEndsTheRunWithItsErrorLine) {
    hts_set_log_level(HTS_LOG_OFF);  // as pilomar sets it with threads
    const std::string text = table(300000);
    for (const bool bgzf : {false, true}) {
        SCOPED_TRACE(bgzf ? "BGZF" : "plain");
        ScratchDir dir;
        const std::string a = dir.file(bgzf ? "a.txt.gz" : "a.txt"), b = dir.file(bgzf ? "b.txt.gz" : "b.txt");
        for (const std::string& name : {a, b}) writeTable(name, text, bgzf);
        const std::string outName = dir.file("out.txt");
        std::string messages;
        {
            covheap heap;
            heap.addFile(a);
            heap.addFile(b);
            parallelWalk walk(4, nullptr, outName);
            ASSERT_TRUE(walk.plan(heap, {a, b}));
            ASSERT_EQ(::truncate(b.c_str(), static_cast<off_t>(testfiles::readBytes(b).size() / 3)), 0);
            std::unique_ptr<FileHolder> out(fileHolderCreator().makeOut(outName));
            ASSERT_TRUE(out->open(outName));
            progressClocks clocks;
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            EXPECT_TRUE(walk.run(out.get(), clocks));
            messages = testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(walk.failed());
            EXPECT_TRUE(out->close());
        }
        // The chromosome's message leaves its line open, as in the one-thread run.
        const std::string error = "error reading in file " + b + "\n";
        ASSERT_GE(messages.size(), error.size());
        EXPECT_EQ(messages.substr(messages.size() - error.size()), error) << messages;

        std::istringstream merged(testfiles::readBytes(outName));
        std::string line;
        ASSERT_TRUE(std::getline(merged, line));
        EXPECT_EQ(line, "c");
        int lines = 0;
        for (; std::getline(merged, line); ++lines) {
            const std::string col = std::to_string(lines % 50 + 1);
            ASSERT_EQ(line, std::to_string(lines) + "\t" + col + "\t" + col);
        }
        EXPECT_GT(lines, 0);
        EXPECT_LT(lines, 300000 / 2);  // nothing of the walk past the cut
    }
}

// Whether the walk goes in parts. A gzip input is decoded on the threads
// beside the one-thread walk, and its parts would decode it again after
// the map: so a walk that parts cannot speed up several times stays on one
// thread, however many threads; plain inputs, read once either way, are
// walked in parts as long as there are two.
TEST(ParallelWalk, GzipInputsTakePartsOnlyWhereTheyWalkSeveralTimesAsFast) {
    hts_set_log_level(HTS_LOG_OFF);
    // Chromosomes as a cohort's short tables have them: most of the walk on
    // one too short to cut, and the rest on two shorter ones.
    auto chromosomes = [](std::initializer_list<std::pair<const char*, int>> lengths) {
        std::string text;
        for (const auto& chr : lengths)
            for (int pos = 0; pos < chr.second; ++pos) text += std::string(chr.first) + "\t" + std::to_string(pos) + "\t7\n";
        return text;
    };
    const std::string shortOnes = chromosomes({{"c", 11000}, {"d", 2500}, {"e", 1700}});
    const std::string longOne = chromosomes({{"c", 60000}, {"d", 2500}});
    struct Case {
        const char* what;
        const std::string& text;
        bool bgzf;
        bool inParts;
    };
    const Case cases[] = {
        {"BGZF, chromosomes too short to cut", shortOnes, true, false},
        {"BGZF, a chromosome long enough to cut", longOne, true, true},
        {"plain, chromosomes too short to cut", shortOnes, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string a = dir.file(c.bgzf ? "a.txt.gz" : "a.txt"), b = dir.file(c.bgzf ? "b.txt.gz" : "b.txt");
        for (const std::string& name : {a, b}) writeTable(name, c.text, c.bgzf);
        covheap heap;
        heap.addFile(a);
        heap.addFile(b);
        for (const int threads : {3, 8}) {
            parallelWalk walk(threads, nullptr, dir.file("out.txt"));
            EXPECT_EQ(walk.plan(heap, {a, b}), c.inParts && (threads > 3 || !c.bgzf)) << threads << " threads";
        }
    }
}
