// The order file: which lines give a name and which do not, in the forms a
// reference comes in (a .fai index, a plain list, a SAM header), and the
// files that are refused.
#include "chromosome_order.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace testfiles;

// The names of text in rank order, or the error line.
std::string namesOf(const std::string& text, const std::vector<std::string>& probe) {
    ScratchDir dir;
    writeBytes(dir.file("order"), text);
    chromosomeOrder order;
    std::string why;
    // The expected error lines name the file as plain "order", so the message is shortened before
    // it is compared.
    if (!order.load(dir.file("order"), why)) return dir.shorten(why);
    std::string ranks;
    // Each probe is written as name=rank with a blank behind it, which is why the expected texts
    // end in a blank; a name the file does not give shows as -1.
    for (const std::string& name : probe) ranks += name + "=" + std::to_string(order.rankOf(name)) + " ";
    return ranks;
}

TEST(ChromosomeOrder, NamesFromEveryFormOfReference) {
    // The last three probes must never get a rank: a name that kept the carriage return of a CRLF
    // line, the empty name of a blank line, and a header tag taken for a name.
    const std::vector<std::string> probe = {"chr1", "chr2", "chrM", "chr1\r", "", "@HD"};
    // Ranks count names, not lines: in the plain list chrM, chr2 and chr1 get 0, 1 and 2 despite
    // the blank lines between them. The line at the cap, 16 << 20 = 16777216 bytes, is itself a
    // name of rank 1, so chr2 gets 2; one byte more and the whole file is refused.
    const struct {
        const char* what;
        std::string text;
        // The ranks of the probes, or the full error line where the load must fail.
        std::string ranks;
    } cases[] = {
        {"a .fai index", "chr1\t248956422\t112\t70\t71\nchr2\t242193529\t253\t70\t71\n",
         "chr1=0 chr2=1 chrM=-1 chr1\r=-1 =-1 @HD=-1 "},
        {"a plain list, CRLF, a blank line, no final newline", "chrM\r\n\r\nchr2\n\nchr1",
         "chr1=2 chr2=1 chrM=0 chr1\r=-1 =-1 @HD=-1 "},
        {"a SAM header: only @SQ lines count, SN: wherever it stands",
         "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr2\tLN:100\n@SQ\tLN:50\tSN:chr1\n"
         "@SQ\tLN:10\n@RG\tID:x\tSN:no\n@PG\tID:samtools\n@CO\tSN:chrM\n",
         "chr1=1 chr2=0 chrM=-1 chr1\r=-1 =-1 @HD=-1 "},
        {"idxstats output, with its * line", "chr2\t100\t5\t0\nchr1\t90\t3\t0\n*\t0\t0\t7\n",
         "chr1=1 chr2=0 chrM=-1 chr1\r=-1 =-1 @HD=-1 "},
        {"a name listed twice", "chr1\nchr2\nchr1\t5\n",
         "error in order file order line 3: chromosome chr1 is listed twice"},
        {"twice through the header and a list", "@SQ\tSN:chr1\tLN:5\nchr1\n",
         "error in order file order line 2: chromosome chr1 is listed twice"},
        {"lines of white space only are blank", " \nchrM\n\t\n \t\r\n\v\f\nchr1\n",
         "chr1=1 chr2=-1 chrM=0 chr1\r=-1 =-1 @HD=-1 "},
        {"a line beyond the inputs' cap", "chr1\n" + std::string((16 << 20) + 1, 'x') + "\nchr2\n",
         "error in order file order line 2: line longer than 16777216 bytes"},
        {"a line at the cap", "chr1\n" + std::string(16 << 20, 'x') + "\nchr2\n",
         "chr1=0 chr2=2 chrM=-1 chr1\r=-1 =-1 @HD=-1 "},
        {"gzip magic is read as text", "\x1f\x8b\nchr1\n", "chr1=1 chr2=-1 chrM=-1 chr1\r=-1 =-1 @HD=-1 "},
        {"an empty file", "", "error in order file order: it names no chromosome"},
        {"only header lines without names", "@HD\tVN:1.6\n\n", "error in order file order: it names no chromosome"},
    };
    for (const auto& c : cases) EXPECT_EQ(namesOf(c.text, probe), c.ranks) << c.what;
}

// Lengths come only from a .fai line and an @SQ line's LN:; every other
// form gives none, so that no second column is taken for one.
TEST(ChromosomeOrder, LengthsOnlyFromAFaiOrASamHeader) {
    // The 19-digit length would still fit a signed 64-bit number, so that row pins a limit on
    // digits, not an overflow. LN:1e6 must give no length rather than 1, and the row with x shows
    // that one bad line costs only its own length: chr2 keeps 9.
    const struct {
        const char* what;
        std::string text;
        std::string lengths;  // of chr1 and chr2, "-" for none
    } cases[] = {
        {"a .fai index", "chr1\t248956422\t112\t70\t71\nchr2\t242193529\t253\t70\t71\n",
         "248956422 242193529"},
        {"a .fai of FASTQ, CRLF", "chr1\t10\t6\t10\t11\t23\r\nchr2\t0\t40\t0\t1\t40\r\n", "10 0"},
        {"a SAM header, LN: before or after SN:", "@SQ\tSN:chr1\tLN:100\n@SQ\tLN:50\tSN:chr2\tM5:0a\n",
         "100 50"},
        {"an @SQ line without a whole LN:", "@SQ\tSN:chr1\tLN:1e6\n@SQ\tSN:chr2\n", "- -"},
        {"idxstats output", "chr1\t100\t5\t0\nchr2\t90\t3\t0\n", "- -"},
        {"a list of names", "chr1\nchr2\n", "- -"},
        {"a BED of the chromosomes", "chr1\t0\t100\nchr2\t0\t90\n", "- -"},
        {"a .fai line with a field that is not a number", "chr1\t10\t6\tx\t11\nchr2\t9\t6\t10\t11\n",
         "- 9"},
        {"a length of 19 digits", "chr1\t1234567890123456789\t6\t10\t11\nchr2\n", "- -"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeBytes(dir.file("order"), c.text);
        chromosomeOrder order;
        std::string why;
        // Ends the test at a failed load, since the lengths read below would mean nothing.
        ASSERT_TRUE(order.load(dir.file("order"), why)) << c.what << ": " << why;
        std::string got;
        for (const char* name : {"chr1", "chr2"}) {
            // Every row lists both names, so lengthAt gets a real rank here, not the -1 of an
            // unknown name.
            const std::int64_t length = order.lengthAt(order.rankOf(name));
            // Compared with noLength before it is printed, so a true length of 0, as in the FASTQ
            // row, shows as 0 and not as "-".
            got += (got.empty() ? "" : " ") +
                   (length == chromosomeOrder::noLength ? std::string("-") : std::to_string(length));
        }
        EXPECT_EQ(got, c.lengths) << c.what;
    }
}

TEST(ChromosomeOrder, UnreadableFilesAreRefused) {
    ScratchDir dir;
    chromosomeOrder order;
    std::string why;
    EXPECT_FALSE(order.load(dir.file("missing"), why));
    EXPECT_EQ(dir.shorten(why), "error opening order file missing");
    // Uses the same order and why as the failed load before it: the new message must replace the
    // old one, not follow it. A folder is expected to fail at reading, not at opening.
    EXPECT_FALSE(order.load(dir.file(""), why));  // the folder itself
    // Searching backwards from index 0 can match only at the start, so this tests the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(why.rfind("error reading order file ", 0), 0u) << why;
}

}  // namespace
