// The walk's reading of a run input past the end of its current run: the
// next run becomes the head at its first position, as the first line of
// its expansion would. The steps inside a run are readHead's (covheap.cpp).
//
// A fault is reported as that of a table, on the run's line: the walk
// ends after the step it was found in, and what was merged is kept.
#include "covheap.h"

#include "coverage_count.h"

// The run of fields into the head, checked; false after the error line.
bool covheap::runHead(int fileNum, const std::string_view (&fields)[4]) {
    headRecord& head = heapHead[fileNum];
    std::string why;
    uint64l_t first = 0;
    if (!runOf[fileNum]->takeRun(fields, first, why)) {
        badLine(fileNum, fileHandlers[fileNum]->lineNumber(), why);
        endHead(fileNum);
        return false;
    }
    if (counting && !readPaddedCount(fields[3], head.count)) {
        notACount(fileNum, fields[3]);
        return false;
    }
    head.chr = fields[0];
    head.cov = fields[3];
    head.pos = first;
    head.state = CRVALID;
    return true;
}

void covheap::readRun(int fileNum) {
    runInput& run = *runOf[fileNum];
    std::string_view fields[4];
    std::string why;
    switch (run.nextLine(fields, why)) {
    case runInput::noLine:
        noMoreRecords(fileNum);
        return;
    case runInput::badLine:
        break;
    case runInput::gotLine:
        if (run.enterChromosome(fields[0], why)) {
            runHead(fileNum, fields);
            return;
        }
        break;
    }
    badLine(fileNum, fileHandlers[fileNum]->lineNumber(), why);
    endHead(fileNum);
}

// readRegionHead for runs: the runs before the region's start are passed
// over (those of its chromosome held to the order, as the lines they
// stand for would be), and a run across the start becomes the head at the
// start.
void covheap::readRegionRun(int fileNum) {
    runInput& run = *runOf[fileNum];
    headRecord& head = heapHead[fileNum];
    std::string_view fields[4];
    std::string why;
    for (;;) {
        const runInput::outcome got = run.nextLine(fields, why);
        if (got == runInput::noLine) break;
        if (got == runInput::badLine) {
            badLine(fileNum, fileHandlers[fileNum]->lineNumber(), why);
            endHead(fileNum);
            return;
        }
        if (!sameName(fields[0], limits->chr)) {
            if (headAfterBlock(fileNum, fields[0])) return;
            continue;
        }
        metChromosome[fileNum] = 1;
        if (!runHead(fileNum, fields)) return;
        const std::int64_t pos = signedPos(head.pos);
        if (pos >= limits->start || !heldToOrder(fileNum, pos)) return;
        const std::int64_t last = signedPos(run.lastPos());
        if (last >= limits->start) {
            head.pos = static_cast<uint64l_t>(limits->start);
            return;
        }
        passOver(fileNum, last);
    }
    noMoreRecords(fileNum);
}
