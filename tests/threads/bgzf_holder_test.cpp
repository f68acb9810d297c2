// The creator with compression threads asked for: a gzip name gets the
// BGZF holder, a plain name and a thread count of 0 get the holders of a
// run without threads. The BGZF holder gives the same messages and, once
// decompressed, the same bytes as the gzip holder, and reports a full disk
// through bad() and close().
#include "bgzfstream.h"
#include "file_holder.h"
#include "gzio.h"
#include "holder_creator.h"

#include "test_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace testfiles;

// Writes the pieces through a holder from the creator; the messages it gave.
std::string writeThrough(FileHolder* holder, const std::vector<std::string>& pieces) {
    testing::internal::CaptureStderr();
    for (const std::string& piece : pieces) holder->write(piece);
    holder->close();
    return testing::internal::GetCapturedStderr();
}

TEST(BgzfHolder, CreatorPicksItOnlyForGzipNamesWithThreads) {
    ScratchDir dir;
    fileHolderCreator creator;
    const struct {
        const char* name;
        int threads;
        bool bgzf, gzip;
    } cases[] = {
        {"a.gz", 4, true, false}, {"a.tgz", 1, true, false}, {"a.gz", 0, false, true},
        {"a.txt", 4, false, false}, {"a.GZ", 8, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(c.threads));
        testing::internal::CaptureStderr();
        std::unique_ptr<FileHolder> out(creator.createOut(dir.file(c.name), c.threads));
        out->close();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(dynamic_cast<oFileHolder<obgzfstream>*>(out.get()) != nullptr, c.bgzf);
        EXPECT_EQ(dynamic_cast<oFileHolder<ogzstream>*>(out.get()) != nullptr, c.gzip);
        EXPECT_EQ(dynamic_cast<oFileHolder<ofdstream>*>(out.get()) != nullptr, !c.bgzf && !c.gzip);
    }
}

TEST(BgzfHolder, SameMessagesAndSameTableAsTheGzipHolder) {
    ScratchDir dir;
    fileHolderCreator creator;
    std::vector<std::string> pieces{"chr1\n"};
    for (int i = 0; i < 100000; ++i) pieces.insert(pieces.end(), {std::to_string(i), "\t5", "\t0", "\n"});
    pieces.push_back(std::string(200000, 'x'));  // larger than the holder's block

    const std::string gz = dir.file("gzip.gz"), bgzf = dir.file("bgzf.gz");
    testing::internal::CaptureStderr();
    std::unique_ptr<FileHolder> gzHolder(creator.createOut(gz));
    std::unique_ptr<FileHolder> bgzfHolder(creator.createOut(bgzf, 4));
    const std::string opened = dir.shorten(testing::internal::GetCapturedStderr());
    EXPECT_EQ(opened, "successfully opened out filegzip.gz\nsuccessfully opened out filebgzf.gz\n");

    EXPECT_EQ(dir.shorten(writeThrough(gzHolder.get(), pieces)), "gzip.gz closing\n");
    EXPECT_EQ(dir.shorten(writeThrough(bgzfHolder.get(), pieces)), "bgzf.gz closing\n");
    std::string table;
    for (const std::string& piece : pieces) table += piece;
    EXPECT_TRUE(gunzipFile(gz) == table);
    EXPECT_TRUE(gunzipFile(bgzf) == table);
}

TEST(BgzfHolder, FullDiskShowsInBadAndClose) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ScratchDir dir;
    const std::string full = dir.file("full.gz");
    std::filesystem::create_symlink("/dev/full", full);
    fileHolderCreator creator;
    testing::internal::CaptureStderr();
    std::unique_ptr<FileHolder> out(creator.createOut(full, 4));
    const std::string piece(1000, 'x');
    for (int i = 0; i < 10000 && !out->bad(); ++i) out->write(piece);
    EXPECT_TRUE(out->bad());
    EXPECT_FALSE(out->close());
    EXPECT_EQ(dir.shorten(testing::internal::GetCapturedStderr()),
              "successfully opened out filefull.gz\nfull.gz closing\n");
}

}  // namespace
