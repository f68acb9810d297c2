// pilomar: merge two or more per-position coverage tables into one.
//
// Every input is opened and read one data line ahead, then the output is
// created; the walk yields each chromosome position from 0 in turn with the
// records that lie there, and each valid result becomes one line of the
// merged table. Memory holds one record per input, whatever the length.
// The options (options.h) pick how a gzip output is compressed and, with a
// chromosome order, which chromosome the walk takes next.
#include "chromosome_order.h"
#include "coverage_summary.h"
#include "covheap.h"
#include "descriptor_limit.h"
#include "holder_creator.h"
#include "options.h"
#include "region_run.h"
#include "stats.h"
#include "table_writer.h"
#include "tool_setup.h"

#include <sys/stat.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Opening the output empties it (or, for a pipe, feeds it back to the
// reader), so it must not be one of the inputs. Character devices such as
// /dev/null are the one kind a run may read and write at once.
bool isInput(const std::string& outFile, const vecString& inputs, std::string& inputName) {
    struct stat out;
    if (stat(outFile.c_str(), &out) != 0 || S_ISCHR(out.st_mode)) return false;
    for (const std::string& input : inputs) {
        struct stat in;
        if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            inputName = input;
            return true;
        }
    }
    return false;
}

// On a line of its own: the chromosome name may have been left open.
int writeFailed(const std::string& outFile) {
    std::cerr << "\nerror writing out file" << outFile << std::endl;
    return 1;
}

void printSummary(const stats& statistics) {
    const int sq1min = 1;
    std::cerr << "STATISTICS" << std::endl;
    std::cerr << "SUM   : " << statistics.getSum() << "\n";
    std::cerr << "AVG   : " << statistics.avg() << "\n";
    std::cerr << "COUNT : " << statistics.getCount() << "\n";
    std::cerr << "VAR   : " << statistics.getVar() << "\n";
    std::cerr << "STDDEV: " << statistics.gatStdDev() << "\n";
    std::cerr << "1SQMIN: " << sq1min << "\n";
}

}  // namespace

int main(int argc, char* argv[]) {
    openMissingStandardDescriptors();
    exitOnAllocationFailure();
    // Standard output is flushed only at the progress reports and at exit.
    std::ios::sync_with_stdio(false);

    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        printHelp(std::cout);
        return flushedStandardOutput(std::cout) ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "pilomar " << TOOLS_VERSION << "\n";
        return flushedStandardOutput(std::cout) ? 0 : 1;
    }
    mergeOptions options;
    if (!parseOptions(argc, argv, options, std::cerr)) return 1;
    std::string limitError;
    const bool bgzfThreads = options.threads > 0 && isGzipName(options.outFile);
    if (!inputsFitOpenFileLimit(options.inFiles.size(), outputDescriptors(bgzfThreads), limitError)) {
        std::cerr << limitError << std::endl;
        return 1;
    }
    chromosomeOrder order;
    std::string orderError;
    if (!options.orderFile.empty() && !order.load(options.orderFile, orderError)) {
        std::cerr << orderError << std::endl;
        return 1;
    }

    const std::string& outFile = options.outFile;
    std::cout << "saving to " << outFile << "\n";

    covheap heap;
    if (!options.orderFile.empty()) heap.setOrder(&order);
    if (options.summary) heap.readCounts();
    stats statistics;
    // With regions, each has a walk of its own, over inputs opened for it.
    regionRun regions(options.regions, options.orderFile.empty() ? nullptr : &order);
    const bool byRegion = !options.regions.empty();
    if (options.summary) regions.readCounts();
    if (byRegion && !regions.open(options.inFiles)) return 1;
    for (size_t i = 0; i < options.inFiles.size() && !byRegion; ++i) {
        const std::string& infile = options.inFiles[i];
        std::cerr << "opening " << infile << "\n";
        heap.addFile(infile);
        if (heap.failed()) return 1;  // an unreadable input: open no more
    }
    const int numFiles = static_cast<int>(options.inFiles.size());

    std::string inputName;
    if (isInput(outFile, options.inFiles, inputName)) {
        std::cerr << "error opening out file" << outFile << ": the same file as in file " << inputName
                  << std::endl;
        return 1;
    }
    fileHolderCreator creator;
    std::unique_ptr<FileHolder> outFileHandle(creator.createOut(outFile, options.threads));

    std::unique_ptr<coverageSummary> summary;
    if (options.summary) summary.reset(new coverageSummary(options.thresholds));
    tableWriter writer(outFileHandle.get(), numFiles, summary.get());
    heapResult val;
    for (covheap* walk = byRegion ? &regions.walk() : &heap; walk != nullptr;
         walk = byRegion && regions.nextRegion() ? &regions.walk() : nullptr) {
        writer.startBlock();
        while (!walk->isempty()) {
            walk->next(val);
            if (walk->failed()) return 1;
            // A failed write ends the run at once: reading on would be wasted.
            if (val.valid && !writer.write(val)) return writeFailed(outFile);
        }
    }
    if (regions.failed()) return 1;
    if (!writer.finish()) return writeFailed(outFile);

    if (!outFileHandle->close()) {
        std::cerr << "error writing out file" << outFile << std::endl;
        return 1;
    }
    printSummary(statistics);
    return 0;
}
