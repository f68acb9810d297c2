// File holders and their creator: field splitting, the line reader's
// three-field rule, the messages on standard error, the gzip-by-name rule,
// the refusal of a file that cannot be opened, and read errors told apart from
// the end of the data. Every reading and writing case runs over the plain
// and the gzip holder alike; gzip fixtures are made with zlib directly, so a
// fault in our own gzip streams cannot hide itself.
#include "file_holder.h"
#include "gzio.h"
#include "holder_creator.h"

#include "test_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace testfiles;

// Drives holders made by fileHolderCreator over real files in a ScratchDir and compares the
// results with literal expectations. The parameterised cases build on HolderTest, whose helpers
// pick the name's ending, the writer and the reader from one Variant. readStep turns a getLine
// call and the flags after it into text, so a run of reads is compared as a list. Standard error
// is caught between CaptureStderr and GetCapturedStderr, and one capture must end before the next
// begins. The tokenizer cases need no files; splitThreeFields is checked against tokenize itself.
void writeGzip(const std::string& path, const std::string& text) {
    gzFile f = gzopen(path.c_str(), "wb");
    // A failed ASSERT returns from this helper only, which must therefore be void; the calling
    // test runs on with the failure recorded.
    ASSERT_NE(f, nullptr);
    // gzwrite returns 0 for a zero length as it does for an error, so empty text skips it; gzclose
    // then writes a gzip file without data.
    if (!text.empty()) {
        ASSERT_EQ(gzwrite(f, text.data(), static_cast<unsigned>(text.size())),
                  static_cast<int>(text.size()));
    }
    // Compressed data still buffered is written here, so a full disk may show only in this result.
    ASSERT_EQ(gzclose(f), Z_OK);
}

// The holder variants under test: the creator picks one by the name's end.
struct Variant {
    // Becomes the end of the test's name through variantName, so it must be unique and hold only
    // letters, digits or underscores.
    const char* name;
    // Must agree with the gzip flag, since the creator sees only the path while the helpers go by
    // the flag.
    const char* suffix;
    bool gzip;
};

const Variant kVariants[] = {{"Plain", ".txt", false}, {"Gzip", ".gz", true}};

std::string variantName(const testing::TestParamInfo<Variant>& info) { return info.param.name; }
// Found by googletest through the namespace of Variant; without it a failure would show the struct
// as raw bytes.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

// The cast looks at the stream type inside the template, not just at input or output. A null
// holder gives false, as dynamic_cast of a null pointer is null.
bool isGzipInput(FileHolder* h) { return dynamic_cast<iFileHolder<igzstream>*>(h) != nullptr; }
bool isPlainInput(FileHolder* h) { return dynamic_cast<iFileHolder<std::ifstream>*>(h) != nullptr; }
bool isGzipOutput(FileHolder* h) { return dynamic_cast<oFileHolder<ogzstream>*>(h) != nullptr; }
bool isPlainOutput(FileHolder* h) { return dynamic_cast<oFileHolder<ofdstream>*>(h) != nullptr; }

// One getLine call shown as text: the fields joined by '|' or "none", then
// the stream flags. The token vector starts dirty: every call must empty it.
std::string readStep(FileHolder& holder) {
    vecString tokens{"stale"};
    holder.getLine(tokens);
    std::string text;
    // The bar precedes every field but the first, so empty fields stay visible: {"x", "y", ""}
    // becomes "x|y|".
    for (size_t i = 0; i < tokens.size(); ++i) text += (i ? "|" : "") + tokens[i];
    // Without the word, no fields at all would look the same as one empty field.
    if (tokens.empty()) text = "none";
    // Taken after the read, so a last line without a newline shows its fields and "eof" together.
    if (holder.good()) text += " good";
    if (holder.eof()) text += " eof";
    return text;
}

// Each step moves the holder on. A count above the number of lines checks that reads past the end
// stay empty.
std::vector<std::string> readSteps(FileHolder& holder, int count) {
    std::vector<std::string> steps;
    for (int i = 0; i < count; ++i) steps.push_back(readStep(holder));
    return steps;
}

// googletest builds a new object per case, so each has its own folder and file names may repeat
// between tests.
class HolderTest : public testing::TestWithParam<Variant> {
protected:
    std::string inputPath(const std::string& stem = "in") const {
        return dir.file(stem + GetParam().suffix);
    }

    std::string writeInput(const std::string& text, const std::string& stem = "in") {
        std::string path = inputPath(stem);
        if (GetParam().gzip)
            writeGzip(path, text);
        else
            writeBytes(path, text);
        return path;
    }

    // Gzip output is unpacked first, which lets both variants share one expected text.
    std::string readOutput(const std::string& path) const {
        return GetParam().gzip ? gunzipFile(path) : readBytes(path);
    }

    // Opens quietly; the messages have a test of their own.
    std::unique_ptr<FileHolder> openIn(const std::string& path) {
        testing::internal::CaptureStderr();
        std::unique_ptr<FileHolder> holder(creator.createIn(path));
        // The text is dropped, but the call is needed: it ends the capture and gives standard
        // error back.
        testing::internal::GetCapturedStderr();
        // Checked at each opening, so the gzip run cannot pass by quietly using the plain holder.
        EXPECT_TRUE(GetParam().gzip ? isGzipInput(holder.get()) : isPlainInput(holder.get()));
        return holder;
    }

    ScratchDir dir;
    fileHolderCreator creator;
};

// Without trimEmpty, n delimiters give n + 1 fields: "" gives one empty field and "\t\t" gives
// three. Each character of the delimiter string splits on its own, so "a;,b" has an empty field in
// the middle. With trimEmpty empty fields vanish, and "" gives none.
TEST(Tokenize, SplitsAtEveryDelimiterCharacter) {
    const struct {
        const char* text;
        const char* delimiters;
        bool trimEmpty;
        vecString fields;
    } cases[] = {
        {"", "\t", false, {""}},
        {"abc", "\t", false, {"abc"}},
        {"chr1\t100\t5", "\t", false, {"chr1", "100", "5"}},
        {"\ta", "\t", false, {"", "a"}},
        {"a\t", "\t", false, {"a", ""}},
        {"a\t\tb", "\t", false, {"a", "", "b"}},
        {"\t\t", "\t", false, {"", "", ""}},
        {" a \t b ", "\t", false, {" a ", " b "}},
        {"a,b;c", ",;", false, {"a", "b", "c"}},
        {"a;,b", ",;", false, {"a", "", "b"}},
        {"a,;b", ";,", false, {"a", "", "b"}},
        {"\ta\t\tb\t", "\t", true, {"a", "b"}},
        {"", "\t", true, {}},
    };
    for (const auto& c : cases) {
        vecString tokens;
        tokenize(c.text, tokens, c.delimiters, c.trimEmpty);
        EXPECT_EQ(tokens, c.fields) << '"' << c.text << "\" at \"" << c.delimiters << '"';
    }
}

// Unlike an input holder's getLine, tokenize does not empty the vector, so a caller that reuses
// one must clear it.
TEST(Tokenize, AppendsToWhatIsThere) {
    vecString tokens{"kept"};
    tokenize("a\tb", tokens, "\t", false);
    EXPECT_EQ(tokens, (vecString{"kept", "a", "b"}));
}

// The walk's fast split must agree with tokenize and the three-field rule
// on every line, including lines longer than the eight bytes it tests at
// a time and tabs at every offset within them.
TEST(SplitThreeFields, AgreesWithTokenize) {
    // Three of the eight characters are tabs, so short lines often have exactly two. "\x80" has
    // its high bit set, a value that tests on several bytes at once can easily get wrong.
    const std::string alphabet = "\t\t\ta1 \r\x80";
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> length(0, 40);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    for (int i = 0; i < 100000; ++i) {
        std::string line;
        for (size_t n = length(rng); n > 0; --n) line += alphabet[pick(rng)];
        vecString tokens;
        tokenize(line, tokens, "\t", false);
        // These are views into line, valid only while it lives, so they are compared within the
        // same pass.
        std::string_view fields[3];
        const bool three = splitThreeFields(line, fields);
        ASSERT_EQ(three, tokens.size() == 3) << '"' << line << '"';
        // The fields are looked at only after a true result; nothing is expected of them
        // otherwise.
        if (three) {
            for (int f = 0; f < 3; ++f) ASSERT_EQ(fields[f], tokens[f]) << '"' << line << '"';
        }
    }
}

TEST_P(HolderTest, PassesOnOnlyLinesOfThreeFields) {
    auto in = openIn(writeInput("chr1\t100\t5\n"
                                "chr1\t\t5\n"
                                "chr1\t100\t5\t\n"
                                "a\tb\tc\td\n"
                                "chr1\t2\n"
                                "chr1 3 4\n"
                                "\n"
                                "chr2\t7\t9\r\n"
                                "x\ty\t\n"));
    // Nine reads match the nine lines one to one. A rejected line leaves the vector empty but the
    // stream good, so a caller has to tell it from the end by the flags. The carriage return stays
    // in the third field.
    EXPECT_EQ(readSteps(*in, 11), (std::vector<std::string>{
                                      "chr1|100|5 good",
                                      "chr1||5 good",
                                      "none good",  // a tab at the end makes a fourth field
                                      "none good",
                                      "none good",
                                      "none good",  // spaces do not separate
                                      "none good",  // blank line; the next one is still read
                                      "chr2|7|9\r good",
                                      "x|y| good",
                                      "none eof",
                                      "none eof",
                                  }));
    // Rejected lines count as well: four of the nine gave fields, and the two reads past the end
    // add nothing.
    EXPECT_EQ(in->lineNumber(), 9u);
    EXPECT_FALSE(in->bad());
}

TEST_P(HolderTest, LastLineWithoutNewlineIsReadWhole) {
    auto in = openIn(writeInput("a\t1\t2\nb\t2\t3"));
    // The last record arrives with eof already set, so a loop that tests eof before using the
    // tokens would lose "b|2|3".
    EXPECT_EQ(readSteps(*in, 3),
              (std::vector<std::string>{"a|1|2 good", "b|2|3 eof", "none eof"}));
    EXPECT_EQ(in->lineNumber(), 2u);
    EXPECT_FALSE(in->bad());
}

TEST_P(HolderTest, EmptyFileOpensAndGivesNoFields) {
    auto in = openIn(writeInput(""));
    // Having no data is not a failure to open: status is true, and the end shows only at the first
    // read.
    EXPECT_TRUE(in->status);
    EXPECT_EQ(readStep(*in), "none eof");
    EXPECT_EQ(in->lineNumber(), 0u);
    EXPECT_FALSE(in->bad());
}

TEST_P(HolderTest, NoFieldsOnceStatusIsCleared) {
    auto in = openIn(writeInput("a\t1\t2\nb\t2\t3\n"));
    in->status = false;
    // Two lines are still waiting and the stream is good; the cleared status alone holds them
    // back.
    EXPECT_EQ(readStep(*in), "none good");

    auto closed = openIn(writeInput("a\t1\t2\n", "other"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(closed->close());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(closed->status);
    // Only the word "none" is compared, which leaves the flags after a close unspecified.
    EXPECT_EQ(readStep(*closed).substr(0, 4), "none");
}

TEST_P(HolderTest, WritesTextUnchanged) {
    const std::string path = dir.file(std::string("out") + GetParam().suffix);
    testing::internal::CaptureStderr();
    std::unique_ptr<FileHolder> out(creator.createOut(path));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(GetParam().gzip ? isGzipOutput(out.get()) : isPlainOutput(out.get()));

    // Two writes show that nothing is put between or after them: the file must hold exactly "ab".
    out->write("a");
    out->write("b");
    vecString tokens{"untouched"};
    out->getLine(tokens);
    // On an output holder getLine leaves the vector as it was, where an input holder would have
    // emptied it.
    EXPECT_EQ(tokens, vecString{"untouched"});

    testing::internal::CaptureStderr();
    // The file is read back only after this, because buffered text and the gzip trailer may not be
    // on disk before.
    EXPECT_TRUE(out->close());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readOutput(path), "ab");
}

TEST_P(HolderTest, MessagesOnStandardError) {
    const std::string in = writeInput("a\t1\t2\n");
    const std::string out = dir.file(std::string("out") + GetParam().suffix);

    // The expected texts keep the messages' exact spacing: the path joins "out file" and "closing
    // in" without a space, but has one before "closing".
    testing::internal::CaptureStderr();
    std::unique_ptr<FileHolder> inHolder(creator.createIn(in));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "opening in file " + in + "\nsuccessfully opened in file " + in + "\n");

    testing::internal::CaptureStderr();
    inHolder->write("x\ty\tz\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "wrong write\n");

    testing::internal::CaptureStderr();
    inHolder->close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), in + "closing in\n");
    EXPECT_EQ(readOutput(in), "a\t1\t2\n");  // the wrong write left the input alone

    testing::internal::CaptureStderr();
    std::unique_ptr<FileHolder> outHolder(creator.createOut(out));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "successfully opened out file" + out + "\n");

    testing::internal::CaptureStderr();
    outHolder->close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), out + " closing\n");
}

// Parameterised cases run only when instantiated. The names come out as
// BothKinds/HolderTest.WritesTextUnchanged/Gzip.
INSTANTIATE_TEST_SUITE_P(BothKinds, HolderTest, testing::ValuesIn(kVariants), variantName);

// Adds nothing to the fixture but forms a suite of its own, which is why it has its own
// instantiation below.
class HolderOpenTest : public HolderTest {};

// The caller ends the run, with its own clean-up: the holder only tells.
TEST_P(HolderOpenTest, FileThatCannotBeOpenedGivesNoHolderAndItsLine) {
    const std::string missing = inputPath("missing");
    testing::internal::CaptureStderr();
    EXPECT_EQ(creator.createIn(missing), nullptr);
    // An input is announced before the attempt, so its failure prints two lines; a failed output
    // prints one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "opening in file " + missing + "\nerror opening in file " + missing + "\n");

    // A missing parent folder makes the opening fail for every user, whereas permission bits would
    // not stop root.
    const std::string unwritable = dir.file(std::string("no-such-dir/out") + GetParam().suffix);
    testing::internal::CaptureStderr();
    EXPECT_EQ(creator.createOut(unwritable), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error opening out file" + unwritable + "\n");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, HolderOpenTest, testing::ValuesIn(kVariants), variantName);

// The rule is on characters, not on an extension: "gz" and "x.tgz" count without a dot before the
// ending, capitals do not, and "g" is too short to match.
TEST(HolderCreator, GzipExactlyWhenTheLastTwoCharactersAreGz) {
    const struct {
        const char* name;
        bool gzip;
    } cases[] = {
        {"gz", true},       {"a.gz", true}, {"x.tgz", true}, {"data.gz.txt", false},
        {"a.GZ", false},    {"a.Gz", false}, {"a.gzip", false}, {"g", false},
        {"", false},
    };
    ScratchDir dir;
    fileHolderCreator creator;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("name \"") + c.name + '"');
        EXPECT_EQ(isGzipName(c.name), c.gzip);
        if (*c.name == '\0') continue;  // no file can have the empty name

        const std::string path = dir.file(c.name);
        testing::internal::CaptureStderr();
        std::unique_ptr<FileHolder> out(creator.createOut(path));
        out->write("x");
        // Must come before createIn, which opens the same path and needs the finished file.
        out->close();
        std::unique_ptr<FileHolder> in(creator.createIn(path));
        testing::internal::GetCapturedStderr();

        EXPECT_TRUE(c.gzip ? isGzipOutput(out.get()) : isPlainOutput(out.get()));
        EXPECT_TRUE(c.gzip ? isGzipInput(in.get()) : isPlainInput(in.get()));
        const std::string bytes = readBytes(path);
        // The plain file holds only "x", shorter than the two bytes compared; compare then reports
        // a difference and does not read past the end.
        EXPECT_EQ(bytes.compare(0, 2, "\x1f\x8b") == 0, c.gzip) << "file starts with a gzip header";
    }
}

// Gzip bytes of text, as zlib writes them.
std::string gzipBytes(const ScratchDir& dir, const std::string& text) {
    // Each call overwrites this file, so the bytes are returned and not the path.
    const std::string path = dir.file("packed");
    writeGzip(path, text);
    return readBytes(path);
}

TEST(HolderReadError, IsToldApartFromTheEndOfData) {
    ScratchDir dir;
    const std::string data = "c\t1\t5\nc\t2\t6\n";
    const std::string packed = gzipBytes(dir, data);
    std::string badCrc = packed;
    // A gzip file ends in four checksum bytes and four length bytes, so size - 8 is the first
    // checksum byte. The data still unpacks in full; only the final check fails.
    badCrc[badCrc.size() - 8] ^= 0x55;

    // Plain text under a gzip name is read as it stands, so it must give both records. On Linux a
    // directory can be opened for reading, and the error comes with the first read.
    const struct {
        const char* what;
        std::string name;
        std::string bytes;  // written as they are; a name without bytes is a directory
        bool bad;
    } cases[] = {
        {"clean gzip", "clean.gz", packed, false},
        {"plain text under a gzip name", "text.gz", data, false},
        {"gzip cut before its trailer", "cut.gz", packed.substr(0, packed.size() - 8), true},
        {"gzip with a wrong checksum", "crc.gz", badCrc, true},
        {"a directory read as plain", "folder", "", true},
    };
    fileHolderCreator creator;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(c.name);
        if (c.bytes.empty())
            std::filesystem::create_directory(path);
        else
            writeBytes(path, c.bytes);

        testing::internal::CaptureStderr();
        std::unique_ptr<FileHolder> in(creator.createIn(path));
        testing::internal::GetCapturedStderr();
        int records = 0;
        // Two lines need at most three reads; the limit of ten stops a holder that would stay good
        // for ever.
        for (int reads = 0; in->good() && reads < 10; ++reads) {
            vecString tokens;
            in->getLine(tokens);
            if (tokens.size() == 3) ++records;
        }
        // Shows that the stream ended the loop and not the limit, so bad() is asked about a
        // finished read.
        EXPECT_FALSE(in->good());
        EXPECT_EQ(in->bad(), c.bad);
        // How much of a broken file zlib hands over first is zlib's affair.
        if (!c.bad) {
            EXPECT_EQ(records, 2);
        }
    }
}

}  // namespace
