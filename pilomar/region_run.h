// regionRun: the inputs of a merge limited to regions, one walk per region.
//
// Each region gets a fresh walk (covheap) over all inputs. An indexed
// input (indexed_input.h) is opened once and queried per region; any
// other regular file is opened again for each region and read from its
// start. An input that is not a regular file (a pipe) can be read only
// once, so with it a run takes one region only.
#ifndef PILOMAR_REGION_RUN_H
#define PILOMAR_REGION_RUN_H

#include "chromosome_order.h"
#include "covheap.h"
#include "indexed_input.h"
#include "region.h"

#include <memory>
#include <string>
#include <vector>

class regionRun {
public:
    // Neither is owned; both must outlive the run. order may be null.
    regionRun(const std::vector<region>& regions, const chromosomeOrder* order, int decodeThreads = 0);
    // Every walk reads counts (covheap::readCounts); before open.
    void readCounts() { counting = true; }
    // Every input is read as runs, whatever its name; before open.
    void readAllAsRuns() { allRuns = true; }

    // Opens every input, with the messages of the whole merge, and the
    // walk of the first region; false after the error line.
    bool open(const std::vector<std::string>& inFiles);
    // The walk of the current region.
    covheap& walk() { return *current; }
    // Moves on to the next region's walk; false when there is none left,
    // or, with failed() true, after the error line.
    bool nextRegion();
    bool failed() const { return broken; }

private:
    void newWalk();
    bool addInput(size_t i);

    const std::vector<region>& regions;
    const chromosomeOrder* order;
    int decodeThreads;  // for the gzip inputs read from their start
    bool counting = false;
    bool allRuns = false;
    std::vector<std::string> inputs;
    std::vector<std::unique_ptr<indexedInput>> indexed;  // null for an input read from its start
    size_t at = 0;  // the current region
    std::unique_ptr<covheap> current;
    bool broken = false;
};

#endif
