// regionRun: the inputs of a merge limited to regions, one walk per region.
//
// Each region gets a fresh walk (covheap) over all inputs. An indexed
// input (indexed_input.h) is opened once and queried per region; any
// other regular file, or a device such as /dev/null, is opened again for
// each region and read from its start. A pipe, FIFO or terminal can be
// read only once, so with it a run takes one region only.
#ifndef PILOMAR_REGION_RUN_H
#define PILOMAR_REGION_RUN_H

#include "chromosome_order.h"
#include "covheap.h"
#include "file_identity.h"
#include "indexed_input.h"
#include "region.h"

#include <memory>
#include <string>
#include <vector>

class regionRun {
public:
    // Neither is owned; both must outlive the run. order may be null.
    regionRun(const std::vector<region>& regions, const chromosomeOrder* order, int decodeThreads = 0);
    ~regionRun();
    regionRun(const regionRun&) = delete;
    regionRun& operator=(const regionRun&) = delete;
    // Every walk reads counts (covheap::readCounts); before open.
    void readCounts() { counting = true; }
    // Every input is read as runs, whatever its name; before open.
    void readAllAsRuns() { allRuns = true; }

    // Opens every input, with the messages of the whole merge, and the
    // walk of the first region; false after the error line. files checks
    // each name before its open (fileIdentities::mayOpen).
    bool open(const std::vector<std::string>& inFiles, fileIdentities& files);
    // The walk of the current region.
    covheap& walk() { return *current; }
    // Moves on to the next region's walk; false when there is none left,
    // or, with failed() true, after the error line.
    bool nextRegion();
    bool failed() const { return broken; }
    const region& currentRegion() const { return regions[at]; }
    // By input: the index it is read through, or null when it is read
    // from its start.
    std::vector<const indexedInput*> indexedInputs() const;

private:
    void newWalk();
    bool addInput(size_t i);
    void decodeAhead(indexedInput& input);

    const std::vector<region>& regions;
    const chromosomeOrder* order;
    int decodeThreads;  // for every gzip input, indexed or read from its start
    // The indexed inputs' decoding threads, made with the first of them
    // when threads are asked for; null without (or when they cannot start).
    hts_tpool* indexedPool = nullptr;
    bool poolTried = false;
    bool counting = false;
    bool allRuns = false;
    std::vector<std::string> inputs;
    std::vector<std::unique_ptr<indexedInput>> indexed;  // null for an input read from its start
    size_t at = 0;  // the current region
    std::unique_ptr<covheap> current;
    bool broken = false;
};

#endif
