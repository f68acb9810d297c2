#include "region_run.h"

#include "holder_creator.h"
#include "run_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

regionRun::regionRun(const std::vector<region>& regions, const chromosomeOrder* order,
                     int decodeThreads)
    : regions(regions), order(order), decodeThreads(decodeThreads) {}

regionRun::~regionRun() {
    // The tables' readers stop before the threads they hand blocks to.
    current.reset();
    indexed.clear();
    if (indexedPool != nullptr) hts_tpool_destroy(indexedPool);
}

// Two blocks ahead per thread, as htslib's own default has it: 64 KiB of
// text a block, so a few MiB per input at most.
void regionRun::decodeAhead(indexedInput& input) {
    if (decodeThreads == 0) return;
    if (!poolTried) {
        poolTried = true;
        indexedPool = hts_tpool_init(decodeThreads);
    }
    // Without threads the table is decoded on the walk's thread, as
    // without the option: the same bytes, only later.
    if (indexedPool != nullptr) input.decodeOn(indexedPool, 2 * decodeThreads);
}

namespace {

// Where the line numbers of an indexed input start: at the region's first
// line, not the table's.
std::string lineOrigin(const region& r) {
    return " counted from " + r.chr + (r.start > 0 ? ":" + std::to_string(r.start) : std::string());
}

// Whether name gives the same lines to each open: a regular file, or a
// device that is not a terminal (/dev/null, a sample without data). A
// pipe, FIFO, socket or terminal gives its lines out once. It is opened
// (and closed) to tell a terminal, and so that a writer waiting on a FIFO
// gets on and ends, instead of waiting for a reader that never comes; the
// open waits for the writer as the open of a FIFO input always does.
bool readsAgain(const std::string& name) {
    struct stat st;
    // A name that cannot be looked up or opened (a socket) fails in the
    // input's own open, with its own line.
    if (stat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return true;
    const bool again = S_ISCHR(st.st_mode) && !isatty(fd);
    close(fd);
    return again;
}

}  // namespace

bool regionRun::open(const std::vector<std::string>& inFiles, fileIdentities& files) {
    inputs = inFiles;
    newWalk();
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& infile = inputs[i];
        std::cerr << "opening " << infile << "\n";
        if (!files.mayOpen(infile, std::cerr)) return false;
        indexed.emplace_back(new indexedInput());
        if (indexed.back()->find(infile)) {
            if (!indexed.back()->open(allRuns || isRunName(infile))) return false;
            decodeAhead(*indexed.back());
        } else if (regions.size() > 1 && !readsAgain(infile)) {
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

std::vector<const indexedInput*> regionRun::indexedInputs() const {
    std::vector<const indexedInput*> by;
    for (const auto& input : indexed) by.push_back(input.get());
    return by;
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
        current->addHolder(inputs[i], holder, lineOrigin(regions[at]), true);
    } else {
        current->addFile(inputs[i]);
    }
    return !current->failed();
}
