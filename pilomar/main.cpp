// pilomar: merge two or more per-position coverage tables into one.
//
// Every input is opened and read one data line ahead, then the output is
// created; the walk yields each chromosome position from 0 in turn with the
// records that lie there, and each valid result becomes one line of the
// merged table. Memory holds one record per input, whatever the length.
// The options (options.h) pick how gzip files are decoded and compressed,
// which chromosome the walk takes next, which regions it covers, and
// whether each position gets its coverage columns or their summary.
#include "checked_output.h"
#include "chromosome_order.h"
#include "coverage_summary.h"
#include "covheap.h"
#include "descriptor_limit.h"
#include "file_identity.h"
#include "holder_creator.h"
#include "message_line.h"
#include "options.h"
#include "output_guard.h"
#include "parallel_walk.h"
#include "region_run.h"
#include "stats.h"
#include "table_writer.h"
#include "tool_setup.h"

#include <htslib/hts_log.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

// On a line of its own: the chromosome name may have been left open.
// A temporary output is removed: the output keeps what it held.
int writeFailed(const std::string& outFile, FileHolder* holder, outputFile& output,
                const char* before = "\n") {
    output.settle(false);
    if (holder->outOfMemory())
        std::cerr << before << outOfMemoryMessage << std::endl;
    else
        std::cerr << before << "error writing out file" << outFile << std::endl;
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
    failWritesPastFileSizeLimit();
    catchStopSignals(stopMessages::pilomar);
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
    if (!inputsFitOpenFileLimit(options.inFiles.size(), outputDescriptors(), limitError)) {
        std::cerr << limitError << std::endl;
        return 1;
    }
    // Threads start with the first input: the table is grown before them.
    if (options.threads > 0) reserveDescriptorTable(options.inFiles.size() + 64);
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
    heap.setDecodeThreads(options.threads);
    if (options.summary) heap.readCounts();
    if (options.runs) heap.readAllAsRuns();
    stats statistics;
    fileIdentities files;
    // With regions, each has a walk of its own, over inputs opened for it.
    regionRun regions(options.regions, options.orderFile.empty() ? nullptr : &order, options.threads);
    if (options.summary) regions.readCounts();
    if (options.runs) regions.readAllAsRuns();
    const bool byRegion = !options.regions.empty();
    if (byRegion && !regions.open(options.inFiles, files)) return 1;
    if (!byRegion) heap.expectInputs(options.inFiles);
    for (size_t i = 0; i < options.inFiles.size(); ++i) {
        const std::string& infile = options.inFiles[i];
        if (!byRegion) {
            writeLine(std::cerr, "opening ", infile);
            if (!files.mayOpen(infile, std::cerr)) return 1;
            heap.addFile(infile);
            if (heap.failed()) return 1;  // an unreadable input: open no more
        }
        covheap& first = byRegion ? regions.walk() : heap;
        if (!files.addInput(infile, first.descriptorOf(static_cast<int>(i)), std::cerr)) return 1;
    }
    if (!options.orderFile.empty()) files.addOrder(options.orderFile);
    const int numFiles = static_cast<int>(options.inFiles.size());

    // With threads htslib compresses the output and decodes the BGZF inputs
    // of a walk in parts: every failure there has one line of ours, and
    // htslib must not add its own. Set before any thread of it runs.
    if (options.threads > 0) hts_set_log_level(HTS_LOG_OFF);
    // Threads first, so that a failure there leaves the output as it was;
    // with threads the output is written under a temporary name.
    fileHolderCreator creator;
    std::unique_ptr<FileHolder> outFileHandle(creator.makeOut(outFile, options.threads, options.level));
    if (!outFileHandle->prepare()) return 1;
    outputFile output;
    if (!openCheckedOutput(output, outFile, options.threads > 0, files)) return 1;
    // A failed open leaves an emptied output, or removes a temporary.
    if (!outFileHandle->openDescriptor(output.descriptor(), outFile)) return 1;

    std::unique_ptr<coverageSummary> summary;
    if (options.summary) summary.reset(new coverageSummary(options.thresholds, numFiles));
    tableWriter writer(outFileHandle.get(), numFiles, summary.get());
    heapResult val;
    bool inputFailed = false;
    // With threads, a whole merge or summary of plain or BGZF regular files
    // is walked in parts at once.
    const chromosomeOrder* walkOrder = options.orderFile.empty() ? nullptr : &order;
    parallelWalk parallel(options.threads, walkOrder, outFile);
    const bool inParts = !byRegion && !options.runs && parallel.plan(heap, options.inFiles, summary.get());
    // The writer's block holds a summary's header: it goes first.
    if (inParts && (!writer.finish() || !parallel.run(outFileHandle.get(), writer.clocks())))
        return writeFailed(outFile, outFileHandle.get(), output);
    for (covheap* walk = inParts ? nullptr : byRegion ? &regions.walk() : &heap; walk != nullptr && !inputFailed;
         walk = byRegion && regions.nextRegion() ? &regions.walk() : nullptr) {
        writer.startBlock();
        // With threads, so is a region whose inputs are all read through
        // their indexes; its walk has read each input's first line, as it
        // would have before its first step.
        if (byRegion && !options.runs && options.threads > 1) {
            parallelWalk regionParts(options.threads, walkOrder, outFile);
            if (regionParts.planRegion(regions.currentRegion(), regions.indexedInputs(), options.inFiles,
                                       summary.get())) {
                if (!writer.finish() || !regionParts.run(outFileHandle.get(), writer.clocks()))
                    return writeFailed(outFile, outFileHandle.get(), output);
                if (regionParts.failed()) {
                    inputFailed = true;
                    break;
                }
                continue;
            }
        }
        walk->decodeAhead();
        // A failed walk is empty: its last step is written, then the loop ends.
        while (!walk->isempty()) {
            walk->next(val);
            if (walk->failed()) writer.quiet();  // its error line stays the last
            // A failed write ends the run at once: reading on would be wasted.
            if (val.valid && !writer.write(val)) return writeFailed(outFile, outFileHandle.get(), output);
        }
        inputFailed = walk->failed();
    }
    inputFailed = inputFailed || regions.failed() || parallel.failed();
    // After an input fault too: the lines merged before it are kept.
    if (!writer.finish()) return writeFailed(outFile, outFileHandle.get(), output);
    const bool closed = inputFailed ? outFileHandle->closeQuietly() : outFileHandle->close();
    if (!closed) return writeFailed(outFile, outFileHandle.get(), output, "");
    if (!output.settle(true)) {
        std::cerr << "error writing out file" << outFile << std::endl;
        return 1;
    }
    if (inputFailed) return 1;
    printSummary(statistics);
    return 0;
}
