#include "region_run.h"

#include "holder_creator.h"

#include <sys/stat.h>

#include <iostream>

regionRun::regionRun(const std::vector<region>& regions, const chromosomeOrder* order)
    : regions(regions), order(order) {}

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
        std::string indexName;
        struct stat st;
        if (indexedInput::findIndex(infile, indexName)) {
            indexed.emplace_back(new indexedInput());
            if (!indexed.back()->open(infile, indexName)) return false;
        } else if (regions.size() > 1 && stat(infile.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            std::cerr << "error opening in file " << infile
                      << ": it can be read only once, so it serves one region only" << std::endl;
            return false;
        } else {
            indexed.emplace_back();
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
    current.reset(new covheap());
    if (order) current->setOrder(order);
    current->setRegion(&regions[at]);
    if (counting) current->readCounts();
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
