// Options are a table of value options, each with a function that checks
// and stores its value; adding one is a row and a function.
#include "options.h"

#include "coverage_count.h"
#include "gzip_name.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

const char* const usageLine =
    "Usage: pilomar [-@ N | --threads N] [-l N | --level N] [--order FILE] "
    "[-r REGION | --region REGION ...] [--summary [--thresholds LIST]] [--] "
    "<out-file> <in-file> <in-file> [<in-file> ...]\n";

// Stores value into options, or says in why what is wrong with it.
typedef bool (*storeValue)(std::string_view value, mergeOptions& options, std::string& why);

// One row of the table that findOption searches. longName must not be null, as it is turned into a
// string_view unchecked; only shortName is tested first.
struct valueOption {
    const char* shortName;  // nullptr when there is none
    const char* longName;
    const char* valueName;  // as the missing-value message names it
    storeValue store;
};

bool storeThreads(std::string_view value, mergeOptions& options, std::string& why) {
    int n = 0;
    const char* end = value.data() + value.size();
    // from_chars stops at the first character that is no digit, so for 8x read.ptr falls short of
    // end and the value is refused; 99999999999 does not fit an int and is reported in read.ec.
    const auto read = std::from_chars(value.data(), end, n);
    // from_chars takes a minus sign; a count is digits only.
    if (value.empty() || value[0] == '-' || read.ec != std::errc() || read.ptr != end || n < 1 ||
        n > 1024) {
        why = "'" + std::string(value) + "' is not a whole number from 1 to 1024";
        return false;
    }
    options.threads = n;
    return true;
}

bool storeLevel(std::string_view value, mergeOptions& options, std::string& why) {
    // The size is tested first, so value[0] is not read from an empty value such as --level=
    // gives. It also turns away 10 and 06: exactly one digit passes.
    if (value.size() != 1 || value[0] < '0' || value[0] > '9') {
        why = "'" + std::string(value) + "' is not a level from 0 to 9";
        return false;
    }
    // The result is 0 or more, which is how parseOptions later tells a level that was given from
    // the default of -1.
    options.level = value[0] - '0';
    return true;
}

bool storeOrder(std::string_view value, mergeOptions& options, std::string& why) {
    // An empty orderFile means that no order was asked for, so --order= has to stop here or it
    // would pass as if the option were absent.
    if (value.empty()) {
        why = "the order file name is empty";
        return false;
    }
    options.orderFile = value;
    return true;
}

bool storeRegion(std::string_view value, mergeOptions& options, std::string& why) {
    region r;
    if (!parseRegion(value, r, why)) return false;
    // Regions add up, in command-line order, where a repeated --level or --order replaces the
    // earlier value.
    options.regions.push_back(r);
    return true;
}

// A comma list of increasing counts, each digits only.
bool storeThresholds(std::string_view value, mergeOptions& options, std::string& why) {
    // Collected apart from options, so that a list refused halfway leaves the thresholds there as
    // they were.
    std::vector<std::uint64_t> list;
    size_t from = 0;
    for (;;) {
        // find gives npos after the last comma, and min turns that into the end of the value. For
        // 5,10 the pieces end at 1 and then at 4, the size, which ends the loop.
        const size_t comma = std::min(value.find(',', from), value.size());
        std::uint64_t n = 0;
        // Read as the coverages it is held against are read.
        if (!readCount(value.substr(from, comma - from), n) || (!list.empty() && n <= list.back())) {
            why = "'" + std::string(value) + "' is not a comma list of increasing whole numbers";
            return false;
        }
        list.push_back(n);
        if (comma == value.size()) break;
        // After a trailing comma, from equals the size, which substr still accepts: the piece is
        // then empty and no exception is thrown.
        from = comma + 1;
    }
    // Replaces the default thresholds instead of adding to them.
    options.thresholds = list;
    // The list alone cannot show that the option was used, since it may equal the defaults;
    // parseOptions needs to know in order to insist on --summary.
    options.thresholdsGiven = true;
    return true;
}

// The first row that matches wins, and a short name matches as a mere prefix too, so a new short
// name must not begin an argument meant for another row.
const valueOption valueOptions[] = {
    {"-@", "--threads", "number of threads", storeThreads},
    {"-l", "--level", "compression level", storeLevel},
    {nullptr, "--order", "order file", storeOrder},
    {"-r", "--region", "region", storeRegion},
    {nullptr, "--thresholds", "thresholds list", storeThresholds},
};

// substr cuts its count to what text has, so a text shorter than start compares unequal and
// nothing is read past its end.
bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// The option arg names, and where its value stands: joined on (valueStart
// set) or in the next argument.
const valueOption* findOption(std::string_view arg, std::string_view& name,
                              const char*& valueStart) {
    valueStart = nullptr;
    for (const valueOption& option : valueOptions) {
        const std::string_view longName = option.longName;
        if (arg == longName || (option.shortName && arg == option.shortName)) {
            name = arg;
            return &option;
        }
        // The size test guards the index after it. Requiring the = keeps --levels from passing as
        // --level, while --level= matches with an empty value.
        if (startsWith(arg, longName) && arg.size() > longName.size() && arg[longName.size()] == '=') {
            name = longName;
            // arg views a whole argv string, so this pointer runs to that string's terminating
            // null and can be used as a C string.
            valueStart = arg.data() + longName.size() + 1;
            return &option;
        }
        // The bare short name was taken above, so at least one character follows here: -@4 gives
        // 4, and -l=6 gives =6, which storeLevel refuses.
        if (option.shortName && startsWith(arg, option.shortName)) {
            name = option.shortName;
            valueStart = arg.data() + name.size();
            return &option;
        }
    }
    return nullptr;
}

// Why arg, where an option or the output name should stand, is neither.
std::string notAnOption(std::string_view arg) {
    if (arg == "-") return "standard output cannot be the out file";
    if (arg == "--help" || arg == "--version") return "it stands alone, with no other argument";
    return "no such option";
}

// The result is false in every case, so that parseOptions can report a problem and give up in one
// return statement.
bool optionError(std::ostream& err, std::string_view name, const std::string& problem) {
    err << "error in option " << name << ": " << problem << "\n" << usageLine;
    return false;
}

}  // namespace

// The thread limits and default thresholds in this text are typed out by hand: a change in
// storeThreads or mergeOptions has to be repeated here.
void printHelp(std::ostream& os) {
    os << usageLine
       << "Merge per-position coverage tables (chrom<TAB>pos<TAB>coverage) into one\n"
          "table with one coverage column per input. Names ending in gz are read or\n"
          "written as gzip.\n"
          "\n"
          "  -@ N, --threads N  decode gzip inputs on up to N threads beside the merge,\n"
          "                     and write a gzip output as BGZF (gzip that every gzip\n"
          "                     reader reads), compressed on N threads; N is 1 to 1024.\n"
          "                     The table and the messages are those of a run without\n"
          "                     the option. A file output is written beside its name\n"
          "                     and takes it only once complete\n"
          "  -l N, --level N    compress a gzip output at level N, 0 (stored) to 9\n"
          "                     (smallest); the default is 6. On coverage tables level\n"
          "                     1 is several times as fast as 6, for 10 to 20% more size\n"
          "  --order FILE       merge the chromosomes in the order FILE lists them (a\n"
          "                     .fai index, the first field of each line, or a SAM\n"
          "                     header's @SQ lines), each in one block, also where an\n"
          "                     input lacks some; a chromosome of an input that is not\n"
          "                     in FILE, or out of its order, is an error. Without it\n"
          "                     the next chromosome is that of the first input that\n"
          "                     has one left\n"
          "  -r REGION, --region REGION\n"
          "                     write only REGION of the merge: CHR, or CHR:START-END\n"
          "                     (1-based, inclusive); repeat it for several, each\n"
          "                     written in the order given under its chromosome line,\n"
          "                     as the merge with --order writes it. A BGZF input with\n"
          "                     an index beside it (IN.tbi or IN.csi) is read through\n"
          "                     the index; any other input is read from its start\n"
          "  --summary          instead of the coverage columns, one line per position:\n"
          "                     chrom, pos, the mean and the lower median of the inputs'\n"
          "                     coverages, and for each threshold X the share of\n"
          "                     inputs covered X or more (over_X), under one #chrom\n"
          "                     header line; no chromosome lines. An input without a\n"
          "                     record at the position counts as 0; a coverage that\n"
          "                     is not a whole number is an error\n"
          "  --thresholds LIST  the summary's thresholds, a comma list of increasing\n"
          "                     whole numbers (default 1,5,10,15,20,25,30,50,100)\n"
          "  --runs             read every input as runs, chrom<TAB>start<TAB>end<TAB>\n"
          "                     coverage (0-based, end excluded), as inputs named\n"
          "                     .bed, .bedgraph or .bg (also with .gz or .bgz) always\n"
          "                     are: for pipes, say, <(zcat a.per-base.bed.gz)\n"
          "  --                 end of the options: the next name is the output, also\n"
          "                     one that starts with -, which is refused before --\n"
          "\n"
          "SIGINT, SIGTERM and SIGHUP stop a run and remove the output file it made.\n";
}

// Moves one cursor, next, over the options up to -- or the first name. Checks that involve two
// settings wait until after the loop, so --thresholds 5 --summary works in either order. On
// failure, options may already hold the values stored before the bad one.
bool parseOptions(int argc, const char* const argv[], mergeOptions& options, std::ostream& err) {
    int next = 1;
    while (next < argc) {
        const std::string_view arg = argv[next];
        if (arg == "--") {
            ++next;
            break;
        }
        // The options without a value.
        bool* const flag = arg == "--summary" ? &options.summary : arg == "--runs" ? &options.runs : nullptr;
        // Flags match only as whole arguments: --summary=1 falls through to the table, finds no
        // row there and is refused as no such option.
        if (flag != nullptr) {
            *flag = true;
            ++next;
            continue;
        }
        std::string_view name;
        const char* value;
        const valueOption* option = findOption(arg, name, value);
        if (option == nullptr) {
            // The output name stands here; one that looks like an option
            // (-order for --order) is taken for a typo, never for a file.
            if (!arg.empty() && arg[0] == '-') return optionError(err, arg, notAnOption(arg));
            // Options are not looked for beyond this point: in out a b --runs, the last word is an
            // input name.
            break;  // the first name
        }
        ++next;
        if (value == nullptr) {
            // Without this test a trailing --order would read argv[argc], a null pointer, as its
            // value.
            if (next == argc)
                return optionError(err, name, std::string("the ") + option->valueName + " is missing");
            // The next argument is taken whatever it looks like, so --order --runs names an order
            // file called --runs.
            value = argv[next++];
        }
        std::string why;
        if (!option->store(value, options, why)) return optionError(err, name, why);
    }
    if (options.thresholdsGiven && !options.summary)
        return optionError(err, "--thresholds", "it needs --summary");
    // Asking for at least one name keeps argv[next] a real argument; with none, the message about
    // too few names below is given instead.
    if (options.level >= 0 && argc - next >= 1 && !isGzipName(argv[next]))
        return optionError(err, "--level", "it needs a gzip output (a name ending in gz)");
    if (argc - next < 3) {
        err << " needs at least 1 output file and 2 input files"
            << "\n";
        return false;
    }
    options.outFile = argv[next];
    // next stands at the output name. For pilomar -l 6 out.gz a b, argc is 6 and next is 3, so the
    // inputs are argv[4] and argv[5].
    options.inFiles.assign(argv + next + 1, argv + argc);
    return true;
}
