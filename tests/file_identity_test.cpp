// fileIdentities: an output that is an input or the order file is refused
// by device and inode, whatever the name; a file read only once (a FIFO)
// may not be two inputs, a regular file and /dev/null may.
#include "file_identity.h"

#include "test_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace {

using namespace testfiles;

// Registers files with fileIdentities and checks both its verdict, a bool, and the reason it
// writes to a string stream. addInput goes by an open descriptor, addOrder and mayOpen by a path,
// and outputAllowed by a stat result. statOf makes that result available as a temporary inside the
// call; if stat fails, the failure is recorded and the test runs on.
struct statOf {
    explicit statOf(const std::string& path) { EXPECT_EQ(stat(path.c_str(), &st), 0) << path; }
    struct stat st;
};

TEST(FileIdentities, OutputIsRefusedWhenItIsAnInputOrTheOrder) {
    ScratchDir dir;
    writeBytes(dir.file("a.txt"), "c\t1\t5\n");
    writeBytes(dir.file("ref.fai"), "c\t10\n");
    writeBytes(dir.file("other.txt"), "");
    // A hard link is a second name for the same inode, so comparing paths could not find it.
    ASSERT_EQ(link(dir.file("a.txt").c_str(), dir.file("hard.txt").c_str()), 0);
    const int fd = open(dir.file("a.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    fileIdentities files;
    std::ostringstream err;
    // The name is kept for messages while identity comes from the descriptor, so later lines still
    // say a.txt after the rename.
    ASSERT_TRUE(files.addInput("a.txt", fd, err));
    files.addOrder(dir.file("ref.fai"));
    // Renamed after it was opened: still the input.
    ASSERT_EQ(rename(dir.file("a.txt").c_str(), dir.file("moved.txt").c_str()), 0);

    EXPECT_FALSE(files.outputAllowed(statOf(dir.file("moved.txt")).st, "moved.txt", err));
    EXPECT_FALSE(files.outputAllowed(statOf(dir.file("hard.txt")).st, "hard.txt", err));
    EXPECT_FALSE(files.outputAllowed(statOf(dir.file("ref.fai")).st, "ref.fai", err));
    EXPECT_TRUE(files.outputAllowed(statOf(dir.file("other.txt")).st, "other.txt", err));
    EXPECT_TRUE(files.outputAllowed(statOf("/dev/null").st, "/dev/null", err));
    // Three refusals give three lines; the two allowed outputs add none.
    EXPECT_EQ(dir.shorten(err.str()),
              "error opening out filemoved.txt: the same file as in file a.txt\n"
              "error opening out filehard.txt: the same file as in file a.txt\n"
              "error opening out fileref.fai: the same file as order file ref.fai\n");
    close(fd);
}

TEST(FileIdentities, OnlyAFileReadOnceMayNotBeTwoInputs) {
    ScratchDir dir;
    writeBytes(dir.file("a.txt"), "c\t1\t5\n");
    ASSERT_EQ(mkfifo(dir.file("ff").c_str(), 0600), 0);
    // Without O_NONBLOCK, opening a FIFO for reading waits until a writer appears, and this test
    // has none.
    const int fifo1 = open(dir.file("ff").c_str(), O_RDONLY | O_NONBLOCK);
    const int fifo2 = open(dir.file("ff").c_str(), O_RDONLY | O_NONBLOCK);
    const int null1 = open("/dev/null", O_RDONLY), null2 = open("/dev/null", O_RDONLY);
    const int a1 = open(dir.file("a.txt").c_str(), O_RDONLY), a2 = open(dir.file("a.txt").c_str(), O_RDONLY);
    ASSERT_TRUE(fifo1 >= 0 && fifo2 >= 0 && null1 >= 0 && null2 >= 0 && a1 >= 0 && a2 >= 0);
    fileIdentities files;
    std::ostringstream err;
    EXPECT_TRUE(files.addInput("a.txt", a1, err));
    // Another spelling and another descriptor of one regular file. Each open has its own offset,
    // so both inputs would get the whole text; readers of a FIFO would share it.
    EXPECT_TRUE(files.addInput("./a.txt", a2, err));
    EXPECT_TRUE(files.addInput("/dev/null", null1, err));
    EXPECT_TRUE(files.addInput("/dev/null", null2, err));
    EXPECT_TRUE(files.addInput("ff", fifo1, err));
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(files.addInput("./ff", fifo2, err));
    EXPECT_EQ(err.str(), "error opening in file ./ff: the same file as in file ff, and it can be read only once\n");
    for (int fd : {fifo1, fifo2, null1, null2, a1, a2}) close(fd);
}

// The same by the names alone, before anything is opened: a FIFO's second
// open would wait for a writer of its own.
TEST(FileIdentities, AFifoNamedTwiceIsRefusedBeforeItsSecondOpen) {
    ScratchDir dir;
    writeBytes(dir.file("a.txt"), "c\t1\t5\n");
    ASSERT_EQ(mkfifo(dir.file("ff").c_str(), 0600), 0);
    // The link has a different name and must be followed to its target to be recognised.
    ASSERT_EQ(symlink(dir.file("ff").c_str(), dir.file("link").c_str()), 0);
    fileIdentities files;
    std::ostringstream err;
    // Order matters: ff has to be accepted before its link can be refused. A missing file passes
    // too, as there is nothing yet to compare.
    for (const std::string& name : {dir.file("a.txt"), dir.file("a.txt"), std::string("/dev/null"),
                                    std::string("/dev/null"), dir.file("ff"), dir.file("missing")})
        EXPECT_TRUE(files.mayOpen(name, err)) << name;
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(files.mayOpen(dir.file("link"), err));
    EXPECT_EQ(dir.shorten(err.str()),
              "error opening in file link: the same file as in file ff, and it can be read only once\n");
}

}  // namespace
