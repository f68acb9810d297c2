// outputFile: an output is opened without being emptied, emptied by start,
// and with a temporary name written beside it and put in its place only
// when kept; a refused output is removed only when this run made it. A
// stop signal removes what the run created or emptied and exits 128 + N.
#include "output_guard.h"

#include "test_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace testfiles;

// Sorted because directory_iterator gives names in no set order, and the tests compare whole lists
// or look at names[0]. Dot files are listed too, so a temporary left behind shows up as an extra
// name.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A short write counts as a failure too. The ASSERT leaves only this helper, so a calling test
// goes on and fails again where it reads the file back.
void put(int fd, const std::string& text) {
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. A path
// that can't be read gives 0, which matches none of the modes expected here.
mode_t modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Walks the whole order of calls for an output written under its own name: open, target, start,
// write, close, settle. The old bytes must outlive open and be gone right after start, before
// anything new is written.
TEST(OutputFile, OwnNameIsEmptiedOnlyByStart) {
    ScratchDir dir;
    const std::string out = dir.file("out.txt");
    writeBytes(out, "old table");
    outputFile output;
    ASSERT_TRUE(output.open(out, false));
    EXPECT_EQ(readBytes(out), "old table") << "the open does not empty it";
    struct stat target, byName;
    ASSERT_TRUE(output.target(target));
    ASSERT_EQ(stat(out.c_str(), &byName), 0);
    // Equal inode numbers show that target describes the very file the name leads to.
    EXPECT_EQ(target.st_ino, byName.st_ino);
    ASSERT_TRUE(output.start());
    EXPECT_EQ(readBytes(out), "");
    put(output.descriptor(), "new");
    // The writing side closes the descriptor itself, and does so before settle.
    close(output.descriptor());
    EXPECT_TRUE(output.settle(true));
    EXPECT_EQ(readBytes(out), "new");
}

TEST(OutputFile, TemporaryTakesTheNameOnlyWhenKept) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "dropped");
        ScratchDir dir;
        const std::string out = dir.file("out.gz");
        writeBytes(out, "old table");
        // 0640 differs from the 0644 that a plain create gives under the common umask 022, so
        // finding it on the temporary below shows that the mode was taken from the old file.
        ASSERT_EQ(chmod(out.c_str(), 0640), 0);
        outputFile output;
        ASSERT_TRUE(output.open(out, true));
        const std::vector<std::string> names = namesIn(dir.file(""));
        ASSERT_EQ(names.size(), 2u);
        // A dot sorts before the letter o, so the temporary is names[0] and out.gz is names[1].
        // Searching with rfind from position 0 can match only at the start, which makes it a
        // prefix test.
        EXPECT_EQ(names[0].rfind(".out.gz.", 0), 0u) << names[0];
        EXPECT_EQ(modeOf(dir.file(names[0])), 0640u) << "the old file's mode";
        struct stat target, old;
        // Although the bytes will go to the temporary, target must report the file now standing
        // under the name, so that comparing an input with the output still finds them to be the
        // same file.
        ASSERT_TRUE(output.target(target));
        ASSERT_EQ(stat(out.c_str(), &old), 0);
        EXPECT_EQ(target.st_ino, old.st_ino) << "compared as the name's file";
        ASSERT_TRUE(output.start());
        put(output.descriptor(), "new table");
        close(output.descriptor());
        EXPECT_EQ(readBytes(out), "old table") << "untouched until settled";
        EXPECT_TRUE(output.settle(keep));
        EXPECT_EQ(readBytes(out), keep ? "new table" : "old table");
        // Whether kept or dropped, one name is left: the temporary has either taken the name or
        // been removed.
        EXPECT_EQ(namesIn(dir.file("")), std::vector<std::string>{"out.gz"});
    }
}

TEST(OutputFile, NewTemporaryHasThePermissionsOfAPlainCreate) {
    ScratchDir dir;
    // A plain create asks for 0666, and 0666 without the bits of 027 is 0640, the mode expected at
    // the end. The umask belongs to the whole process, so the old one is held to be put back for
    // later tests.
    const mode_t before = umask(027);
    {
        outputFile output;
        ASSERT_TRUE(output.open(dir.file("new.gz"), true));
        ASSERT_TRUE(output.start());
        close(output.descriptor());
        EXPECT_TRUE(output.settle(true));
    }
    umask(before);
    EXPECT_EQ(modeOf(dir.file("new.gz")), 0640u);
}

TEST(OutputFile, TemporaryReplacesTheFileALinkLeadsToOrMakesIt) {
    // The same steps whether the link's file is there already or not yet.
    for (bool there : {true, false}) {
        SCOPED_TRACE(there ? "a file there" : "no file yet");
        ScratchDir dir;
        std::filesystem::create_directory(dir.file("data"));
        if (there) writeBytes(dir.file("data/table.gz"), "old");
        // The link's text is relative, so it is read from the folder the link stands in and leads
        // to data/table.gz there.
        std::filesystem::create_symlink("data/table.gz", dir.file("link.gz"));
        outputFile output;
        ASSERT_TRUE(output.open(dir.file("link.gz"), true));
        if (!there) {
            EXPECT_EQ(namesIn(dir.file("data")).size(), 1u) << "a temporary where the link leads";
        }
        ASSERT_TRUE(output.start());
        put(output.descriptor(), "new");
        close(output.descriptor());
        if (!there) {
            EXPECT_FALSE(std::filesystem::exists(dir.file("data/table.gz"))) << "none until settled";
        }
        ASSERT_TRUE(output.settle(true));
        // Renaming onto the link's own name would put a plain file in the link's place and leave
        // data/table.gz old, so the temporary has to be renamed onto the file at the link's end.
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.gz")));
        EXPECT_EQ(readBytes(dir.file("data/table.gz")), "new");
        EXPECT_EQ(namesIn(dir.file("data")), std::vector<std::string>{"table.gz"});
    }
}

TEST(OutputFile, FileOfTwoLinksIsReplacedAndTheOtherNameKeepsTheOldTable) {
    // In place, an unfinished table would show under both names.
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "dropped");
        ScratchDir dir;
        writeBytes(dir.file("a.gz"), "old");
        // A hard link: both names now lead to one inode, so writing in place through a.gz would
        // change b.gz as well.
        ASSERT_EQ(link(dir.file("a.gz").c_str(), dir.file("b.gz").c_str()), 0);
        outputFile output;
        ASSERT_TRUE(output.open(dir.file("a.gz"), true));
        EXPECT_EQ(namesIn(dir.file("")).size(), 3u) << "a temporary beside the two";
        ASSERT_TRUE(output.start());
        put(output.descriptor(), "new");
        close(output.descriptor());
        EXPECT_EQ(readBytes(dir.file("a.gz")), "old") << "untouched until settled";
        ASSERT_TRUE(output.settle(keep));
        EXPECT_EQ(readBytes(dir.file("a.gz")), keep ? "new" : "old");
        // Renaming the temporary onto a.gz moves only that name to a new inode; b.gz still holds
        // the old one, kept or dropped.
        EXPECT_EQ(readBytes(dir.file("b.gz")), "old");
        EXPECT_EQ(namesIn(dir.file("")), (std::vector<std::string>{"a.gz", "b.gz"}));
    }
}

// Goes through both names in both modes without calling start, so old.txt is never emptied. Each
// pass for new.txt begins with no such file, because the abandon before it has removed what open
// made.
TEST(OutputFile, AbandonRemovesOnlyWhatThisRunCreated) {
    ScratchDir dir;
    writeBytes(dir.file("old.txt"), "kept");
    for (const char* name : {"old.txt", "new.txt"}) {
        for (bool viaTemporary : {false, true}) {
            outputFile output;
            ASSERT_TRUE(output.open(dir.file(name), viaTemporary));
            output.abandon();
        }
    }
    EXPECT_EQ(namesIn(dir.file("")), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(readBytes(dir.file("old.txt")), "kept");
}

// A rename needs write permission on the folder, not on the file it replaces, so a read-only file
// could be swapped out unnoticed. The open must therefore refuse by the file's own mode, and leave
// no temporary behind.
TEST(OutputFile, FileThatMayNotBeWrittenIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    ScratchDir dir;
    writeBytes(dir.file("locked.gz"), "old");
    ASSERT_EQ(chmod(dir.file("locked.gz").c_str(), 0444), 0);
    outputFile output;
    EXPECT_FALSE(output.open(dir.file("locked.gz"), true));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(namesIn(dir.file("")), std::vector<std::string>{"locked.gz"});
}

TEST(OutputFile, MissingFolderFailsWithErrno) {
    ScratchDir dir;
    for (bool viaTemporary : {false, true}) {
        outputFile output;
        // Cleared on each pass, so that ENOENT can't be left over from the pass before.
        errno = 0;
        EXPECT_FALSE(output.open(dir.file("no/out.txt"), viaTemporary));
        EXPECT_EQ(errno, ENOENT);
    }
}

// A forked child shares the folder, so what it removed can be checked;
// a re-run child would make a folder of its own. The style is put back
// even when a test stops at a failed assertion.
class OutputFileDeathTest : public testing::Test {
protected:
    // The "fast" style forks and runs the statement at once, so the child works on the parent's
    // ScratchDir.
    void SetUp() override {
        style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "fast");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, style); }

private:
    std::string style;
};

// In a death test's child: pilomar's stop handling, part of a table
// written to path, then sig.
void stoppedWhileWriting(const std::string& path, bool viaTemporary, int sig) {
    // Called only in the forked child, so the test process keeps its own signal handling.
    catchStopSignals(stopMessages::pilomar);
    outputFile output;
    // Exit 2 means the output could not be set up, and 3 below means raise came back without
    // ending the process. Neither can pass for 128 + N, and _Exit runs no destructors that might
    // tidy up in the handler's stead.
    if (!output.open(path, viaTemporary) || !output.start()) std::_Exit(2);
    put(output.descriptor(), "part of a table");
    raise(sig);
    std::_Exit(3);
}

// The codes are 128 plus the signal's number: SIGTERM 15 gives 143, SIGINT 2 gives 130 and SIGHUP
// 1 gives 129.
TEST_F(OutputFileDeathTest, StopSignalRemovesTheOutputAndExits128PlusN) {
    ScratchDir dir;
    const std::string out = dir.file("out.txt");
    const std::string old = dir.file("old.gz");
    writeBytes(old, "old");
    EXPECT_EXIT(stoppedWhileWriting(out, false, SIGTERM), testing::ExitedWithCode(143),
                "\ninterrupted by SIGTERM: removed the incomplete out file .*out.txt\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    // Written through a temporary, the old file is never touched, so the signal costs only the
    // temporary.
    EXPECT_EXIT(stoppedWhileWriting(old, true, SIGINT), testing::ExitedWithCode(130),
                "interrupted by SIGINT: out file .*old.gz left as it was\n");
    EXPECT_EQ(readBytes(old), "old");
    EXPECT_EQ(namesIn(dir.file("")), std::vector<std::string>{"old.gz"});
    // Nothing is written here: a file that is created but still empty must be removed as well.
    const auto gzunpackStyle = [](const std::string& path) {
        catchStopSignals(stopMessages::gzunpack);
        outputFile output;
        if (!output.open(path, false) || !output.start()) std::_Exit(2);
        raise(SIGHUP);
        std::_Exit(3);
    };
    EXPECT_EXIT(gzunpackStyle(out), testing::ExitedWithCode(129),
                "^ERROR: Interrupted by SIGHUP; removed the incomplete file `.*out.txt'.\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// out.txt leads to sub/hop.txt, whose ../data/table.txt is read from sub and so ends at
// data/table.txt. Read from the first link's folder it would point outside the scratch folder. The
// message shows the joined path with its .. left in.
TEST_F(OutputFileDeathTest, StopSignalRemovesTheFileAChainOfLinksLeadsTo) {
    // Each relative link is read from its own folder, not the first one's.
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory(dir.file("data"));
    writeBytes(dir.file("data/table.txt"), "old");
    std::filesystem::create_symlink("sub/hop.txt", dir.file("out.txt"));
    std::filesystem::create_symlink("../data/table.txt", dir.file("sub/hop.txt"));
    EXPECT_EXIT(stoppedWhileWriting(dir.file("out.txt"), false, SIGTERM),
                testing::ExitedWithCode(143),
                "removed the incomplete out file .*/sub/\\.\\./data/table.txt\n");
    // The file was there before the run, but start had emptied it, so what remains is only part of
    // a table and goes. The links themselves stay.
    EXPECT_FALSE(std::filesystem::exists(dir.file("data/table.txt")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("out.txt")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("sub/hop.txt")));
}

}  // namespace
