#include "region_run.h"

#include "holder_creator.h"
#include "run_input.h"

#include <sys/stat.h>

#include <iostream>

regionRun::regionRun(const std::vector<region>& regions, const chromosomeOrder* order,
                     int decodeThreads)
    : regions(regions), order(order), decodeThreads(decodeThreads) {}

namespace {

// Where the line numbers of an indexed input start: at the region's first
// line, not the table's.
std::string lineOrigin(const region& r) {
    return " counted from " + r.chr + (r.start > 0 ? ":" + std::to_string(r.start) : std::string());
}

}  // namespace

bool regionRun::open(const std::vector<std::string>& inFiles) {
    inputs = inFiles;
    newWalk();
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& infile = inputs[i];
        std::cerr << "opening " << infile << "\n";
        struct stat st;
        indexed.emplace_back(new indexedInput());
        if (indexed.back()->find(infile)) {
            if (!indexed.back()->open(allRuns || isRunName(infile))) return false;
        } else if (regions.size() > 1 && stat(infile.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            std::cerr << "error opening in file " << infile
                      << ": it can be read only once, so it serves one region only" << std::endl;
            return false;
        } else {
            indexed.back().reset();  // read from its start
        }
        if (!addInput(i)) return false;
    }
    return true;
}

bool regionRun::nextRegion() {
    if (++at == regions.size()) return false;
    newWalk();
    for (size_t i = 0; i < inputs.size() && !broken; ++i) broken = !addInput(i);
    return !broken;
}

void regionRun::newWalk() {
    current.reset();  // its decoding threads end before the next walk's start
    current.reset(new covheap());
    current->setDecodeThreads(decodeThreads);
    if (counting) current->readCounts();
    if (allRuns) current->readAllAsRuns();
    if (order) current->setOrder(order);
    current->setRegion(&regions[at]);
}

// Opens input i for the current region and reads its first line there.
bool regionRun::addInput(size_t i) {
    if (indexed[i]) {
        FileHolder* holder = indexed[i]->regionHolder(regions[at]);
        if (holder == nullptr) return false;
        current->addHolder(inputs[i], holder, lineOrigin(regions[at]));
    } else {
        current->addFile(inputs[i]);
    }
    return !current->failed();
}
