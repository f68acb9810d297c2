// The position walk over small input files, checked step by step.
//
// Each case runs the walk to its end and compares one transcript: every
// message the walk writes on standard error, in order, and one line per
// step with its chromosome, position, valid flag, counts and the coverage
// of each input's entry. The entries' other fields are checked as the
// transcript is made, so the expected texts stay short.
#include "chromosome_order.h"
#include "covheap.h"

#include "test_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace testfiles;

// Stepping from 0 to 2147483647 takes 2^31 steps, far too many for a unit
// test, so the tests at that limit move the walk's position counter there
// directly. The counter is private; an explicit instantiation may name it.
void setPosition(covheap& heap, std::int64_t pos);
template <auto counter>
struct CounterAccess {
    friend void setPosition(covheap& heap, std::int64_t pos) {
        heap.*counter = static_cast<std::remove_reference_t<decltype(heap.*counter)>>(pos);
    }
};
template struct CounterAccess<&covheap::lastPos>;

struct Input {
    std::string name;   // a name ending in '/' is made a directory
    std::string bytes;  // the file as it is written
};

// One walk over inputs in a scratch directory, recorded as a transcript.
class Walker {
public:
    // Writes every input, then adds them in order. The messages of the
    // holders' opening are left out; those of the walk are kept.
    std::string addInputs(const std::vector<Input>& inputs) {
        for (const Input& input : inputs) {
            const std::string path = dir.file(input.name);
            if (input.name.back() == '/')
                std::filesystem::create_directory(path);
            else
                writeBytes(path, input.bytes);
        }
        std::string transcript;
        for (const Input& input : inputs) {
            testing::internal::CaptureStderr();
            heap.addFile(dir.file(input.name));
            std::istringstream lines(dir.shorten(testing::internal::GetCapturedStderr()));
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("opening in file ", 0) != 0 &&
                    line.rfind("successfully opened in file ", 0) != 0 && !line.empty())
                    transcript += "> " + line + "\n";
        }
        if (heap.failed()) transcript += "failed\n";
        return transcript;
    }

    // Steps until every input is closed, or at most maxSteps times, so that
    // a walk that would never end shows as a long transcript, not a hang.
    // The step that closes the last input is marked "end".
    std::string walk(int maxSteps = 100) {
        std::string transcript;
        heapResult result;  // one for every step: each must replace all of it
        for (int step = 0; step < maxSteps && !heap.isempty(); ++step) {
            testing::internal::CaptureStderr();
            heap.next(result);
            std::istringstream lines(dir.shorten(testing::internal::GetCapturedStderr()));
            for (std::string line; std::getline(lines, line);)
                if (!line.empty()) transcript += "> " + line + "\n";
            if (heap.failed()) {
                EXPECT_TRUE(heap.isempty());
                // A fault in an input's next line leaves the step whole.
                if (result.valid) transcript += describe(result) + "\n";
                transcript += "failed\n";
                continue;
            }
            transcript += describe(result) + (heap.isempty() ? " end\n" : "\n");
        }
        return transcript;
    }

    std::string run(const std::vector<Input>& inputs) {
        std::string transcript = addInputs(inputs);
        EXPECT_EQ(heap.getNumFiles(), static_cast<int>(inputs.size()));
        transcript += walk();
        return transcript;
    }

    // From now on the walk takes its chromosomes in the order of text.
    void useOrder(const std::string& text) {
        writeBytes(dir.file("order"), text);
        std::string why;
        ASSERT_TRUE(order.load(dir.file("order"), why)) << why;
        heap.setOrder(&order);
    }

    ScratchDir dir;
    covheap heap;

private:
    chromosomeOrder order;
    // "chr pos valid chrCount posCount |" and the cov of each entry, "-"
    // for an empty one.
    std::string describe(const heapResult& r) {
        std::ostringstream text;
        text << r.chr << ' ' << r.pos << (r.valid ? " valid " : " invalid ") << r.chrCount << ' '
             << r.posCount << " |";
        EXPECT_EQ(r.result.size(), static_cast<size_t>(heap.getNumFiles()));
        for (const covRegister& entry : r.result) {
            if (entry.state == CRVALID) {
                EXPECT_EQ(entry.chr, r.chr);
                EXPECT_EQ(signedPos(entry.pos), r.pos);
                text << ' ' << entry.cov;
            } else {
                EXPECT_EQ(entry.state, CRJUSTCLOSED);
                EXPECT_TRUE(entry.chr.empty() && entry.cov.empty() && entry.pos == 0)
                    << "an empty entry carries nothing";
                text << " -";
            }
        }
        return text.str();
    }
};

std::string closed(const std::string& name) {
    return "> " + name + " file closed. GOOD 0 !EOF 0 STATUS 1 STATE 0\n";
}

struct WalkCase {
    const char* what;
    std::vector<Input> inputs;
    std::string transcript;
    std::string order = "";  // the text of an order file, if any
};

void runCases(const std::vector<WalkCase>& cases) {
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        Walker walker;
        if (!c.order.empty()) walker.useOrder(c.order);
        EXPECT_EQ(walker.dir.shorten(walker.run(c.inputs)), c.transcript);
    }
}

TEST(Walk, StepsThroughInterleavedInputs) {
    Walker w;
    EXPECT_EQ(w.run({{"a.txt", "chr1\t1\ta1\nchr1\t3\ta3\n"}, {"b.txt", "chr1\t2\tb2\n"}}),
              "> STARTING CHROMOSOME chr1\n"
              "chr1 0 valid 2 0 | - -\n"
              "chr1 1 valid 2 1 | a1 -\n" +
                  closed("b.txt") +
                  "chr1 2 valid 2 1 | - b2\n" +
                  closed("a.txt") +
                  "chr1 3 valid 1 1 | a3 - end\n");
}

TEST(Walk, MessagesAsWritten) {
    Walker w;
    const std::string a = w.dir.file("a.txt"), empty = w.dir.file("empty.txt");
    writeBytes(a, "c\t0\tx\n");
    writeBytes(empty, "chr\tpos\n\n");

    testing::internal::CaptureStderr();
    w.heap.addFile(a);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "opening in file " + a + "\nsuccessfully opened in file " + a + "\n");
    testing::internal::CaptureStderr();
    w.heap.addFile(empty);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "opening in file " + empty + "\nsuccessfully opened in file " + empty + "\n\n" +
                  empty + " file closed. GOOD 0 !EOF 0 STATUS 1 STATE 0\n");
    EXPECT_FALSE(w.heap.isempty());

    heapResult result;
    testing::internal::CaptureStderr();
    w.heap.next(result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nSTARTING CHROMOSOME c\n\n" + a + " file closed. GOOD 0 !EOF 0 STATUS 1 STATE 0\n");
    EXPECT_TRUE(w.heap.isempty());
    EXPECT_FALSE(w.heap.failed());
}

TEST(Walk, NoStepWhenNoInputHasData) {
    Walker w;
    EXPECT_EQ(w.run({{"a.txt", ""}, {"b.gz", gzipped("# nothing\n")}}),
              closed("a.txt") + closed("b.gz"));
    EXPECT_FALSE(w.heap.failed());
}

TEST(Walk, ChromosomeOrders) {
    runCases({
        {"A on chr1 and chr2, B on chr2 only, A first",
         {{"a.txt", "chr1\t0\ta\nchr2\t1\tb\n"}, {"b.txt", "chr2\t1\tc\n"}},
         "> STARTING CHROMOSOME chr1\n"
         "chr1 0 valid 1 1 | a -\n"
         "> STARTING CHROMOSOME chr2\n"
         "chr2 0 valid 2 0 | - -\n" +
             closed("a.txt") + closed("b.txt") + "chr2 1 valid 2 2 | b c end\n"},
        {"the same, B first: chr2 is walked twice",
         {{"b.txt", "chr2\t1\tc\n"}, {"a.txt", "chr1\t0\ta\nchr2\t1\tb\n"}},
         "> STARTING CHROMOSOME chr2\n"
         "chr2 0 valid 1 0 | - -\n" +
             closed("b.txt") +
             "chr2 1 valid 1 1 | c -\n"
             "> STARTING CHROMOSOME chr1\n"
             "chr1 0 valid 1 1 | - a\n"
             "> STARTING CHROMOSOME chr2\n"
             "chr2 0 valid 1 0 | - -\n" +
             closed("a.txt") + "chr2 1 valid 1 1 | - b end\n"},
        {"opposite orders: chr1 is walked twice",
         {{"a.txt", "chr1\t1\ta1\nchr2\t1\ta2\n"}, {"b.gz", gzipped("chr2\t1\tb2\nchr1\t1\tb1\n")}},
         "> STARTING CHROMOSOME chr1\n"
         "chr1 0 valid 1 0 | - -\n"
         "chr1 1 valid 1 1 | a1 -\n"
         "> STARTING CHROMOSOME chr2\n"
         "chr2 0 valid 2 0 | - -\n" +
             closed("a.txt") +
             "chr2 1 valid 2 2 | a2 b2\n"
             "> STARTING CHROMOSOME chr1\n"
             "chr1 0 valid 1 0 | - -\n" +
             closed("b.gz") + "chr1 1 valid 1 1 | - b1 end\n"},
    });
}

// With an order, every chromosome is walked once, in its place in the
// order, whichever input lacks it. The order file's text comes second.
struct OrderedCase {
    const char* what;
    std::string order;
    std::vector<Input> inputs;
    std::string transcript;
};

void runOrderedCases(const std::vector<OrderedCase>& cases) {
    std::vector<WalkCase> walks;
    for (const OrderedCase& c : cases) walks.push_back({c.what, c.inputs, c.transcript, c.order});
    runCases(walks);
}

TEST(OrderedWalk, EachChromosomeOnceInTheOrder) {
    runOrderedCases({
        {"the first input lacks chr2",
         "chr1\nchr2\nchr3\n",
         {{"A.txt", "chr1\t1\t11\nchr3\t1\t13\n"}, {"B.txt", "chr1\t1\t21\nchr2\t1\t22\nchr3\t1\t23\n"}},
         "> STARTING CHROMOSOME chr1\n"
         "chr1 0 valid 2 0 | - -\n"
         "chr1 1 valid 2 2 | 11 21\n"
         "> STARTING CHROMOSOME chr2\n"
         "chr2 0 valid 1 0 | - -\n"
         "chr2 1 valid 1 1 | - 22\n"
         "> STARTING CHROMOSOME chr3\n"
         "chr3 0 valid 2 0 | - -\n" +
             closed("A.txt") + closed("B.txt") + "chr3 1 valid 2 2 | 13 23 end\n"},
        {"a female sample first, without chrY; the order from a SAM header",
         "@HD\tVN:1.6\n@SQ\tSN:chrX\tLN:9\n@SQ\tSN:chrY\tLN:9\n@SQ\tSN:chrM\tLN:9\n",
         {{"f.txt", "chrX\t0\tf1\nchrM\t0\tf2\n"}, {"m.txt", "chrX\t0\tm1\nchrY\t0\tm2\nchrM\t0\tm3\n"}},
         "> STARTING CHROMOSOME chrX\n"
         "chrX 0 valid 2 2 | f1 m1\n"
         "> STARTING CHROMOSOME chrY\n"
         "chrY 0 valid 1 1 | - m2\n"
         "> STARTING CHROMOSOME chrM\n" +
             closed("f.txt") + closed("m.txt") + "chrM 0 valid 2 2 | f2 m3 end\n"},
        {"chromosomes of the order that no input has are passed over",
         "chr0\nchr1\nchr9\nchr2\n",
         {{"a.txt", "chr1\t0\ta\nchr2\t0\tb\n"}, {"b.txt", "chr2\t0\tc\n"}},
         "> STARTING CHROMOSOME chr1\n"
         "chr1 0 valid 1 1 | a -\n"
         "> STARTING CHROMOSOME chr2\n" +
             closed("a.txt") + closed("b.txt") + "chr2 0 valid 2 2 | b c end\n"},
    });
}

TEST(OrderedWalk, AChromosomeOutsideOrAgainstTheOrderEndsTheWalk) {
    runOrderedCases({
        {"not in the order, at the start",
         "chr1\nchr2\n",
         {{"a.txt", "chr1\t0\ta\n"}, {"b.txt", "# header\nchrUn\t0\tb\n"}},
         "> error in file b.txt line 2: chromosome chrUn is not in order file order\nfailed\n"},
        {"not in the order, after a chromosome",
         "chr1\nchr2\n",
         {{"a.txt", "chr1\t0\ta\nchrUn\t0\tb\n"}},
         "> STARTING CHROMOSOME chr1\n"
         "chr1 0 valid 1 1 | a\n"
         "> error in file a.txt line 2: chromosome chrUn is not in order file order\nfailed\n"},
        {"earlier in the order than one merged already",
         "chr1\nchr2\nchr3\n",
         {{"a.txt", "chr1\t0\ta\nchr3\t0\tc\n"}, {"b.txt", "chr3\t0\td\nchr2\t0\te\n"}},
         "> STARTING CHROMOSOME chr1\n"
         "chr1 0 valid 1 1 | a -\n"
         "> STARTING CHROMOSOME chr3\n" +
             closed("a.txt") +
             "chr3 0 valid 2 2 | c d\n"
             "> error in file b.txt line 2: chromosome chr2 is out of order: order file order puts it"
             " before chromosome chr3, which is merged already\nfailed\n"},
    });
}

// Random tables of one reference, each lacking chromosomes here and there,
// merged in order and against a model of the ordered walk: each chromosome
// of the order that an input has comes once, positions 0 to its largest.
TEST(OrderedWalk, AgreesWithAModelOnRandomTables) {
    const std::vector<std::string> reference = {"chr1", "chr2", "chr10", "chrX", "chrY", "chrM", "c7"};
    std::mt19937 rng(2026);
    for (int round = 0; round < 200; ++round) {
        const int numInputs = 2 + static_cast<int>(rng() % 3);
        std::vector<std::map<std::string, std::map<int, std::string>>> tables(numInputs);
        std::vector<Input> inputs;
        for (int i = 0; i < numInputs; ++i) {
            std::string text;
            for (const std::string& chr : reference) {
                if (rng() % 3 == 0) continue;  // this input lacks it
                for (int pos = static_cast<int>(rng() % 4); pos < 12; pos += 1 + static_cast<int>(rng() % 4)) {
                    const std::string cov = std::to_string(rng() % 100);
                    tables[i][chr][pos] = cov;
                    text += chr + "\t" + std::to_string(pos) + "\t" + cov + "\n";
                }
            }
            inputs.push_back({"in" + std::to_string(i) + (i % 2 ? ".gz" : ".txt"),
                              i % 2 ? gzipped(text) : text});
        }
        std::string model;
        for (const std::string& chr : reference) {
            int last = -1;
            for (const auto& table : tables)
                if (table.count(chr)) last = std::max(last, table.at(chr).rbegin()->first);
            if (last < 0) continue;
            model += chr + "\n";
            for (int pos = 0; pos <= last; ++pos) {
                model += std::to_string(pos);
                for (const auto& table : tables) {
                    const auto c = table.find(chr);
                    const bool has = c != table.end() && c->second.count(pos);
                    model += "\t" + (has ? c->second.at(pos) : "0");
                }
                model += "\n";
            }
        }

        Walker w;
        std::string order;
        for (const std::string& chr : reference) order += chr + "\n";
        w.useOrder(order);
        w.addInputs(inputs);
        testing::internal::CaptureStderr();
        std::string table, chr;
        heapResult r;
        while (!w.heap.isempty()) {
            w.heap.next(r);
            if (!r.valid) continue;
            if (r.chr != chr || table.empty()) table += r.chr + "\n";
            chr = r.chr;
            table += std::to_string(r.pos);
            for (const covRegister& e : r.result) table += "\t" + (e.cov.empty() ? "0" : e.cov);
            table += "\n";
        }
        testing::internal::GetCapturedStderr();
        ASSERT_FALSE(w.heap.failed()) << "round " << round;
        ASSERT_EQ(table, model) << "round " << round;
    }
}

TEST(Walk, PositionsAndLines) {
    std::string comments;
    for (int i = 0; i < 5000; ++i) comments += "# not a data line\n";
    runCases({
        {"both inputs start at 5",
         {{"a.txt", "c\t5\tx\n"}, {"b.txt", "c\t5\ty\n"}},
         "> STARTING CHROMOSOME c\n"
         "c 0 valid 2 0 | - -\n"
         "c 1 valid 2 0 | - -\n"
         "c 2 valid 2 0 | - -\n"
         "c 3 valid 2 0 | - -\n"
         "c 4 valid 2 0 | - -\n" +
             closed("a.txt") + closed("b.txt") + "c 5 valid 2 2 | x y end\n"},
        {"the same file twice",
         {{"a.txt", "c\t0\t7\nc\t1\t8\n"}, {"a.txt", "c\t0\t7\nc\t1\t8\n"}},
         "> STARTING CHROMOSOME c\n"
         "c 0 valid 2 2 | 7 7\n" +
             closed("a.txt") + closed("a.txt") + "c 1 valid 2 2 | 8 8 end\n"},
        {"an input without a data line is closed while it is added",
         {{"a.txt", "chrom\tpos\n# note\n\n"}, {"b.txt", "c\t1\tx\n"}},
         closed("a.txt") +
             "> STARTING CHROMOSOME c\n"
             "c 0 valid 1 0 | - -\n" +
             closed("b.txt") + "c 1 valid 1 1 | - x end\n"},
        {"many lines that are not data lines, passed over in one advance",
         {{"a.txt", comments + "c\t0\tv\n"}, {"b.txt", "c\t0\tw\n"}},
         "> STARTING CHROMOSOME c\n" + closed("a.txt") + closed("b.txt") +
             "c 0 valid 2 2 | v w end\n"},
        {"a header of three titles is a record at position 0",
         {{"a.txt", "chr\tpos\tcov\nc\t1\t5\n"}, {"b.txt", "c\t0\t3\n"}},
         "> STARTING CHROMOSOME chr\n"
         "chr 0 valid 1 1 | cov -\n"
         "> STARTING CHROMOSOME c\n" +
             closed("b.txt") + "c 0 valid 2 1 | - 3\n" + closed("a.txt") +
             "c 1 valid 1 1 | 5 - end\n"},
        {"last data line without a newline, plain",
         {{"a.txt", "c\t0\ta\nc\t2\tb"}, {"b.txt", "c\t1\tx\nc\t3\ty\n"}},
         "> STARTING CHROMOSOME c\n"
         "c 0 valid 2 1 | a -\n"
         "c 1 valid 2 1 | - x\n" +
             closed("a.txt") + "c 2 valid 2 1 | b -\n" + closed("b.txt") +
             "c 3 valid 1 1 | - y end\n"},
        {"the only data line without a newline, gzip",
         {{"a.gz", gzipped("c\t1\tz")}, {"b.txt", "c\t0\tw\n"}},
         "> STARTING CHROMOSOME c\n" + closed("b.txt") + "c 0 valid 2 1 | - w\n" +
             closed("a.gz") + "c 1 valid 1 1 | z - end\n"},
    });
}

TEST(Walk, GapPositionsAreValidAndEmpty) {
    std::string expected = "> STARTING CHROMOSOME c\nc 0 valid 1 0 | -\nc 1 valid 1 1 | x\n";
    for (int pos = 2; pos < 1000; ++pos) expected += "c " + std::to_string(pos) + " valid 1 0 | -\n";
    expected += closed("a.txt") + "c 1000 valid 1 1 | y end\n";
    Walker w;
    std::string transcript = w.addInputs({{"a.txt", "c\t1\tx\nc\t1000\ty\n"}});
    EXPECT_EQ(transcript + w.walk(2000), expected);
}

TEST(Walk, OutOfOrderPositionEndsTheWalk) {
    runCases({
        {"a repeated position; the line number counts every line",
         {{"a.txt", "# header\nc\t0\tp\nc\t1\tq\nc\t1\tr\n"}, {"b.txt", "c\t5\tz\n"}},
         "> STARTING CHROMOSOME c\n"
         "c 0 valid 2 1 | p -\n"
         "c 1 valid 2 1 | q -\n"
         "> error in file a.txt line 4: position 1 on chromosome c is out of order"
         " (expected 2 or above)\n"
         "failed\n"},
        {"a decreasing position",
         {{"a.txt", "c\t2\tp\nc\t1\tq\n"}},
         "> STARTING CHROMOSOME c\n"
         "c 0 valid 1 0 | -\n"
         "c 1 valid 1 0 | -\n"
         "c 2 valid 1 1 | p\n"
         "> error in file a.txt line 2: position 1 on chromosome c is out of order"
         " (expected 3 or above)\n"
         "failed\n"},
        {"a negative position",
         {{"a.gz", gzipped("c\t-1\tp\n")}},
         "> STARTING CHROMOSOME c\n"
         "> error in file a.gz line 1: position -1 on chromosome c is out of order"
         " (expected 0 or above)\n"
         "failed\n"},
        {"an empty position field reads as 0",
         {{"a.txt", "c\t1\tp\nc\t\tq\n"}},
         "> STARTING CHROMOSOME c\n"
         "c 0 valid 1 0 | -\n"
         "c 1 valid 1 1 | p\n"
         "> error in file a.txt line 2: position 0 on chromosome c is out of order"
         " (expected 2 or above)\n"
         "failed\n"},
    });
}

// Chromosomes longer than 2^31 exist: positions are read exactly as
// 64-bit numbers, never clamped.
TEST(Walk, PositionsBeyondTheIntRangeAreReadExactly) {
    Walker w;
    w.addInputs({{"a.txt", "c\t2147483647\ta\nc\t2147483648\tb\nd\t0\tc\n"},
                 {"b.txt", "c\t3100000000\tz\n"}});
    EXPECT_EQ(w.walk(1), "> STARTING CHROMOSOME c\nc 0 valid 2 0 | - -\n");
    setPosition(w.heap, 2147483647);
    EXPECT_EQ(w.walk(2),
              "c 2147483647 valid 2 1 | a -\n"
              "c 2147483648 valid 2 1 | b -\n");
    setPosition(w.heap, 3100000000);
    EXPECT_EQ(w.walk(), closed("b.txt") +
                            "c 3100000000 valid 1 1 | - z\n"
                            "> STARTING CHROMOSOME d\n" +
                            closed("a.txt") + "d 0 valid 1 1 | c - end\n");
}

// Lines the walk cannot take end the run with one line naming the input
// and the line: a position beyond 64 bits, a line beyond the length the
// reader holds, and gzip data under a plain name (a read error).
TEST(Walk, UnreadableLinesEndTheWalk) {
    const std::string limit(lineReader::maxLineLength - 4, 'x');  // "c\t1\t" + limit: at the limit
    runCases({
        {"a position above the 64-bit range",
         {{"a.txt", "c\t0\tp\n# note\nc\t9223372036854775808\tq\n"}, {"b.txt", "c\t0\tz\n"}},
         "> STARTING CHROMOSOME c\n"
         "> error in file a.txt line 3: position 9223372036854775808 is out of range\n"
         "c 0 valid 2 2 | p z\n"  // read before the bad line: merged all the same
         "failed\n"},
        {"a position below it, in the first line",
         {{"a.txt", "c\t-9223372036854775809\tq\n"}, {"b.txt", "c\t0\tz\n"}},
         "> error in file a.txt line 1: position -9223372036854775809 is out of range\n"
         "failed\n"},
        {"a line longer than the limit",
         {{"a.txt", "c\t0\tp\nc\t1\t" + limit + "y\nc\t2\tq\n"}, {"b.txt", "c\t0\tz\n"}},
         "> STARTING CHROMOSOME c\n"
         "> error in file a.txt line 2: line longer than 16777216 bytes\n"
         "c 0 valid 2 2 | p z\n"
         "failed\n"},
        {"gzip data under a plain name",
         {{"b.txt", "c\t0\tz\n"}, {"a.txt", gzipped("c\t0\tp\n")}},
         "> a.txt file closed. GOOD 0 !EOF 1 STATUS 1 STATE 0\n"
         "> error reading in file a.txt\n"
         "failed\n"},
    });
    // A line of exactly the limit is a line like any other.
    Walker w;
    w.addInputs({{"a.txt", "c\t1\t" + limit + "\n"}});
    w.walk(1);
    heapResult r;
    testing::internal::CaptureStderr();
    w.heap.next(r);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(w.heap.failed());
    EXPECT_EQ(r.result[0].cov, limit);
}

TEST(Walk, ReadErrorEndsTheWalk) {
    // A whole member, then one without its 8-byte trailer: the first one's
    // data comes through, then the read fails instead of ending cleanly.
    const std::string whole = gzipped("c\t0\tx\nc\t1\ty\n");
    const std::string cut = gzipped("c\t2\tv\n");
    runCases({
        {"a gzip input cut short",
         {{"cut.gz", whole + cut.substr(0, cut.size() - 8)}, {"b.txt", "c\t0\tw\nc\t5\tz\n"}},
         "> STARTING CHROMOSOME c\n"
         "c 0 valid 2 2 | x w\n" +
             closed("cut.gz") +
             "> error reading in file cut.gz\n"
             "c 1 valid 2 1 | y -\n"  // the last record before the cut
             "failed\n"},
        {"a directory as a plain input",
         {{"folder/", ""}, {"b.txt", "c\t0\tw\n"}},
         "> folder/ file closed. GOOD 0 !EOF 1 STATUS 1 STATE 0\n"
         "> error reading in file folder/\n"
         "failed\n"},
    });
}

// The public advance on an input that ends, breaks off, or has ended: the
// record comes back empty and closed, nothing of the input's block is
// read (a 40,000-byte last line makes the reader grow its block, freeing
// the one the last record lay in), and an ended input is not closed twice.
TEST(Advance, AnEndedInputGivesAnEmptyClosedRecord) {
    const std::string longLast = "chr1\t1\t5\n" + std::string(40000, 'x');
    const std::string longBad = "chr1\t1\t5\n" + std::string(17 << 20, 'x');
    const std::string outOfRange = "chr1\t1\t5\nchr1\t99999999999999999999\t6\n";
    const struct {
        const char* what;
        std::string bytes;
        std::string message;  // of the first advance
        bool failed;
    } cases[] = {
        {"the end after a long last line", longLast, closed("a.txt"), false},
        {"a line beyond the limit", longBad,
         "> error in file a.txt line 2: line longer than 16777216 bytes\n", true},
        {"a position beyond 64 bits", outOfRange,
         "> error in file a.txt line 2: position 99999999999999999999 is out of range\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Walker w;
        w.addInputs({{"a.txt", c.bytes}, {"b.txt", "chr1\t1\t7\n"}});
        for (int advance = 0; advance < 2; ++advance) {
            covRegister r;
            r.chr = "stale";
            r.cov = "stale";
            r.pos = 3;
            testing::internal::CaptureStderr();
            w.heap.getRegister(0, r);
            std::istringstream lines(w.dir.shorten(testing::internal::GetCapturedStderr()));
            std::string messages;
            for (std::string line; std::getline(lines, line);)
                if (!line.empty()) messages += "> " + line + "\n";
            EXPECT_EQ(messages, advance == 0 ? c.message : "") << "advance " << advance;
            EXPECT_EQ(r.state, CRCLOSED);
            EXPECT_EQ(r.chr, "");
            EXPECT_EQ(r.cov, "");
            EXPECT_EQ(r.pos, 0u);
            EXPECT_EQ(w.heap.failed(), c.failed);
        }
        if (!c.failed) {  // b.txt is still open: the walk goes on with it alone
            EXPECT_FALSE(w.heap.isempty());
            EXPECT_EQ(w.walk(),
                      "> STARTING CHROMOSOME chr1\n"
                      "chr1 0 valid 1 0 | - -\n" +
                          closed("b.txt") + "chr1 1 valid 1 1 | - 7 end\n");
        }
    }
}

}  // namespace
