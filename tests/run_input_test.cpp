// Which names are runs, and how a run input's lines are split and judged:
// a line is split in one look when it is at most 32 bytes long and by a
// general scan beyond, and both must agree on every length around 32.
#include "run_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

TEST(RunInput, NamesReadAsRuns) {
    const struct {
        const char* name;
        bool runs;
    } cases[] = {
        {"a.per-base.bed.gz", true}, {"a.bed", true},        {"a.bedgraph", true},
        {"a.bedgraph.gz", true},     {"a.bg", true},         {"a.bg.bgz", true},
        {"a.bed.bgz", true},         {".bed", true},         {"a.txt", false},
        {"a.bed.txt", false},        {"a.BED", false},       {"a.bedGraph", false},
        {"a.bed.gz.txt", false},     {"a.bedgz", false},     {"bed", false},
        {"a.bed.gz.gz", false},      {"/dev/fd/63", false},  {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isRunName(c.name), c.runs) << c.name;
}

// The outcome of reading text's first run line, and its fields joined by |.
std::string firstLine(const std::string& text) {
    std::istringstream in(text);
    lineReader lines(in);
    runNames names;
    runInput input(lines, names);
    std::string_view fields[4];
    std::string why;
    switch (input.nextLine(fields, why)) {
    case runInput::noLine:
        return "no line";
    case runInput::badLine:
        return why;
    case runInput::gotLine:
        break;
    }
    return std::string(fields[0]) + "|" + std::string(fields[1]) + "|" + std::string(fields[2]) +
           "|" + std::string(fields[3]);
}

TEST(RunInput, HeaderAndBlankLinesArePassedOver) {
    EXPECT_EQ(firstLine("track name=x\nbrowser hide all\n#c\n\n\r\nchr1\t0\t3\t5\n"), "chr1|0|3|5");
    EXPECT_EQ(firstLine("track\ttype=bedGraph\ntrack\nchr1\t0\t3\t5"), "chr1|0|3|5");
    // Only the word: a chromosome may start with the letters.
    EXPECT_EQ(firstLine("tracks\t0\t3\t5\n"), "tracks|0|3|5");
    EXPECT_EQ(firstLine("browser1\t0\t3\t5\n"), "browser1|0|3|5");
    EXPECT_EQ(firstLine("track x\n# y\n"), "no line");
}

TEST(RunInput, LinesOfEveryLengthAroundOneLookSplitAlike) {
    for (size_t n = 1; n <= 40; ++n) {
        const std::string chr(n, 'c');
        EXPECT_EQ(firstLine(chr + "\t10\t20\t7\n"), chr + "|10|20|7") << n;
        EXPECT_EQ(firstLine(chr + "\t10\t20\n"),
                  "not a run: 3 fields where a run has 4 (chromosome, start, end, coverage, "
                  "separated by tabs)")
            << n;
        EXPECT_EQ(firstLine(chr + "\t10\t20\t7\t\n"),
                  "not a run: 5 fields where a run has 4 (chromosome, start, end, coverage, "
                  "separated by tabs)")
            << n;
        // A tab after the line's end, in the next line, is not the line's.
        EXPECT_EQ(firstLine(chr + "\t1\t2\nx\ty\n"),
                  "not a run: 3 fields where a run has 4 (chromosome, start, end, coverage, "
                  "separated by tabs)")
            << n;
    }
    EXPECT_EQ(firstLine("chr1\t0\t3\t5\r\n"), "chr1|0|3|5\r");
    EXPECT_EQ(firstLine("chr1 0 3 5\n"),
              "not a run: 1 field where a run has 4 (chromosome, start, end, coverage, separated by tabs)");
}

// takeRun's verdict on start and end, or the run's first and last position.
std::string run(const char* start, const char* end) {
    std::istringstream in("");
    lineReader lines(in);
    runNames names;
    runInput input(lines, names);
    // The texts stand in a buffer with readable bytes after them, as in
    // the reader's.
    const std::string s = std::string(start) + "\t........", e = std::string(end) + "\t........";
    const std::string_view fields[4] = {"chr1", std::string_view(s).substr(0, std::strlen(start)),
                                        std::string_view(e).substr(0, std::strlen(end)), "1"};
    uint64l_t first = 0;
    std::string why;
    if (!input.takeRun(fields, first, why)) return why;
    return std::to_string(first) + ".." + std::to_string(input.lastPos());
}

TEST(RunInput, StartAndEndAreDigitsWithinRange) {
    EXPECT_EQ(run("0", "3"), "1..3");
    EXPECT_EQ(run("9223372036854775806", "9223372036854775807"),
              "9223372036854775807..9223372036854775807");
    EXPECT_EQ(run("3", "3"), "run end 3 is not after its start 3");
    EXPECT_EQ(run("5", "3"), "run end 3 is not after its start 5");
    EXPECT_EQ(run("+1", "3"), "run start +1 is not a number");
    EXPECT_EQ(run(" 1", "3"), "run start  1 is not a number");
    EXPECT_EQ(run("", "3"), "run start  is not a number");
    EXPECT_EQ(run("1", "3x"), "run end 3x is not a number");
    EXPECT_EQ(run("0", "9223372036854775808"), "run end 9223372036854775808 is out of range");
    EXPECT_EQ(run("0", "99999999999999999999999"), "run end 99999999999999999999999 is out of range");
}

TEST(RunInput, AChromosomeMayNotComeBack) {
    std::istringstream in("");
    lineReader lines(in);
    runNames names;
    runInput a(lines, names), b(lines, names);
    std::string why;
    EXPECT_TRUE(a.enterChromosome("chr1", why));
    EXPECT_TRUE(a.enterChromosome("chr1", why));
    EXPECT_TRUE(a.enterChromosome("chr2", why));
    // Each input keeps its own; the names are shared.
    EXPECT_TRUE(b.enterChromosome("chr2", why));
    EXPECT_TRUE(b.enterChromosome("chr1", why));
    EXPECT_FALSE(a.enterChromosome("chr1", why));
    EXPECT_EQ(why, "chromosome chr1 comes back after chromosome chr2 (the runs of a chromosome must come in one block)");
    EXPECT_FALSE(b.enterChromosome("chr2", why));
}

}  // namespace
