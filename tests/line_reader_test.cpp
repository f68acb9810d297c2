// The block reader must hand out exactly the lines std::getline gives and
// leave the state std::getline would leave, line by line: the end-of-input
// message prints those flags.
#include "line_reader.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Read {
    std::string line;
    std::ios::iostate state;
    bool operator==(const Read& o) const { return line == o.line && state == o.state; }
};

std::ostream& operator<<(std::ostream& os, const Read& r) {
    return os << '"' << r.line << "\" state " << r.state;
}

// Reads until a read leaves the stream not good, as the holders do.
std::vector<Read> withGetline(const std::string& text) {
    std::istringstream in(text);
    std::vector<Read> reads;
    do {
        std::string line;
        std::getline(in, line);
        reads.push_back({line, in.rdstate()});
    } while (in.good());
    return reads;
}

std::vector<Read> withLineReader(const std::string& text) {
    std::istringstream in(text);
    lineReader reader(in);
    std::vector<Read> reads;
    do {
        reads.push_back({std::string(reader.next()), reader.state()});
    } while (reader.state() == std::ios::goodbit);
    return reads;
}

// The same over a file stream opened after the reader was made, as an
// input holder makes it: the reader leaves such a stream without a buffer
// of its own, so every read goes straight to the file.
std::vector<Read> withFileReader(const std::string& text) {
    testfiles::ScratchDir dir;
    const std::string path = dir.file("lines.txt");
    testfiles::writeBytes(path, text);
    std::ifstream in;
    lineReader reader(in);
    in.open(path);
    std::vector<Read> reads;
    do {
        reads.push_back({std::string(reader.next()), reader.state()});
    } while (reader.state() == std::ios::goodbit);
    return reads;
}

TEST(LineReader, GivesTheLinesAndStatesOfGetline) {
    const std::string cases[] = {
        "", "\n", "a", "a\n", "a\nb", "a\nb\n", "\n\n", "a\n\nb\n\n", "c\t1\t5\r\nc\t2\t6\r\n",
        std::string(70000, 'x') + "\nshort\n",          // a line longer than a block
        std::string(65535, 'y') + "\n" + "z",           // a line feed on the block's last byte
        std::string(65536, 'w'),                        // no line feed at all
        std::string(200000, 'v') + "\n" + std::string(140000, 'u') + "\n",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(withLineReader(text), withGetline(text)) << "text of " << text.size() << " bytes";
        EXPECT_EQ(withFileReader(text), withGetline(text)) << "file of " << text.size() << " bytes";
    }
}

TEST(LineReader, AgreesWithGetlineOnGeneratedTexts) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> lineLength(0, 30000);
    std::uniform_int_distribution<int> lines(0, 12);
    for (int i = 0; i < 200; ++i) {
        std::string text;
        for (int n = lines(rng); n > 0; --n) text += std::string(lineLength(rng), 'a') + "\n";
        if (i % 2) text += "tail";
        ASSERT_EQ(withLineReader(text), withGetline(text)) << "case " << i;
    }
}

// nextFields must split every line as splitThreeFields(next()) splits it,
// leave the same states and count the same lines: lines of every length
// around the 32 bytes of its one look, lines across the ends of blocks,
// lines with too few and too many tabs, and a last line without its feed.
TEST(LineReader, NextFieldsAgreesWithNextAndTheSplit) {
    std::mt19937 rng(17);
    const std::string pieces[] = {"\t", "\t", "chr1", "5", "12345678", "\r", "x", ""};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int lines = static_cast<int>(rng() % 40);
        for (int i = 0; i < lines; ++i) {
            std::string line;
            if (rng() % 8 == 0) {
                line = std::string(rng() % 40000, 'w');  // reaches past a block
            } else {
                while (line.size() < rng() % 40) line += pieces[rng() % 8];
            }
            text += line + "\n";
        }
        if (round % 3 == 0) text += "c\t1\tlast";
        std::istringstream a(text), b(text);
        lineReader plain(a), fast(b);
        for (int call = 0;; ++call) {
            std::string_view want[3], got[3];
            const bool three = splitThreeFields(plain.next(), want);
            ASSERT_EQ(fast.nextFields(got), three) << "round " << round << " call " << call;
            for (int f = 0; three && f < 3; ++f) ASSERT_EQ(got[f], want[f]) << "round " << round;
            ASSERT_EQ(fast.state(), plain.state()) << "round " << round << " call " << call;
            ASSERT_EQ(fast.lineCount(), plain.lineCount()) << "round " << round;
            if (plain.state() != std::ios::goodbit) break;
        }
    }
}

// A stream that breaks off in a read error, as a damaged file does.
class BrokenBuf : public std::streambuf {
public:
    explicit BrokenBuf(std::string data) : data(std::move(data)) {
        setg(&this->data[0], &this->data[0], &this->data[0] + this->data.size());
    }

protected:
    int underflow() override { throw std::ios::failure("read error"); }

private:
    std::string data;
};

// A read error may take the rest of the block that failed with it, but
// it never passes for the end of the data: what comes before it comes
// out in order, and the reader ends with badbit.
TEST(LineReader, ReadErrorEndsWithBadbit) {
    for (const std::string text : {"", "a\n", "a\nb"}) {
        BrokenBuf buf(text);
        std::istream in(&buf);
        lineReader reader(in);
        std::vector<std::string> lines;
        do {
            lines.emplace_back(reader.next());
        } while (reader.state() == std::ios::goodbit);
        EXPECT_TRUE(reader.state() & std::ios::badbit) << '"' << text << '"';
        const std::vector<Read> all = withGetline(text);
        ASSERT_LE(lines.size(), all.size());
        for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], all[i].line);
    }
}

}  // namespace

namespace {

// Reads to the end with nextFields, then asks again: an ended reader,
// whatever ended it, gives no more fields, counts no more lines and keeps
// its reason (the walk reads on until a line gives no fields).
void checkEndedStaysEnded(std::istream& in, const std::string& what) {
    lineReader reader(in);
    std::string_view fields[3];
    while (reader.state() == std::ios::goodbit) reader.nextFields(fields);
    const std::uint64_t lines = reader.lineCount();
    const std::ios::iostate ended = reader.state() & (std::ios::eofbit | std::ios::badbit);
    const lineReader::lineFault fault = reader.fault();
    for (int again = 0; again < 3; ++again) {
        EXPECT_FALSE(reader.nextFields(fields)) << what << ", call " << again;
        EXPECT_TRUE(reader.state() & std::ios::failbit) << what;
        EXPECT_EQ(reader.state() & (std::ios::eofbit | std::ios::badbit), ended) << what;
        EXPECT_EQ(reader.lineCount(), lines) << what;
        EXPECT_EQ(reader.fault(), fault) << what;
    }
}

}  // namespace

TEST(LineReader, EndedReaderGivesNoMoreFields) {
    const std::string texts[] = {
        "",
        "c\t1\t5\n",
        "c\t1\t5\nc\t2\t6",                          // a last line without its feed
        "c\t1\t5\nc\t2",                             // and of two fields
        "\x1f\x8b\x08\nc\t1\t5\n",                   // gzip data under a plain name
        "c\t1\t5\n" + std::string(lineReader::maxLineLength + 1, 'x') + "\nc\t2\t6\n",
    };
    for (const std::string& text : texts) {
        std::istringstream in(text);
        checkEndedStaysEnded(in, "text of " + std::to_string(text.size()) + " bytes");
    }
    BrokenBuf buf("c\t1\t5\nc\t2");
    std::istream broken(&buf);
    checkEndedStaysEnded(broken, "a read error");
}
