// The command line of a merge: options, then the output name and the input
// names. Options come first and `--` ends them; every option takes a value,
// given as the next argument, or as --name=VALUE (a short name also takes
// it joined on, -@4). Anything else starts the names, so a command line
// without options reads exactly as before options existed; but a first
// name that starts with '-' (a mistyped option, or - for standard output)
// is refused, so only `--` lets an output name start with '-'.
#ifndef PILOMAR_OPTIONS_H
#define PILOMAR_OPTIONS_H

#include "region.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct mergeOptions {
    int threads = 0;  // decoding and compression threads for gzip files; 0 when not asked
    int level = -1;   // a gzip output's compression level, 0 to 9; -1 for the default
    std::string orderFile;  // the chromosome order; empty when not asked
    std::vector<region> regions;  // in the order given; empty for the whole merge
    bool summary = false;   // one summary line per position instead of the columns
    bool runs = false;      // every input is read as runs, whatever its name
    // The coverages that the summary's over_X columns count up to, increasing.
    std::vector<std::uint64_t> thresholds = {1, 5, 10, 15, 20, 25, 30, 50, 100};
    bool thresholdsGiven = false;
    std::string outFile;
    std::vector<std::string> inFiles;
};

// The text of --help.
void printHelp(std::ostream& os);

// Reads argv[1] onwards into options. On a bad option, writes one line
// naming the problem and the usage line to err; on fewer than three
// names, the one line that says so; false in both cases.
bool parseOptions(int argc, const char* const argv[], mergeOptions& options, std::ostream& err);

#endif
