// parallelWalk: the merge (or summary) of plain or BGZF regular inputs
// walked on several threads, written as the one-thread walk writes it.
//
// One scan of each input (input_seek.h) maps its chromosome blocks; the
// chromosomes then come in the order the one-thread walk would take them
// from the inputs' heads, each walked from position 0 to the largest
// position any input holds on it. That walk is cut into parts of about
// equal length, whole chromosomes or ranges of long ones, and worker
// threads each walk a part with readers of their own started at its
// first position. The text of a part goes to the output holder on the
// main thread, in part order: the part being written hands its text over
// in memory, a part finished ahead of its turn waits in a scratch file
// beside the output, unlinked at once so that no exit leaves it behind.
// The messages of the one-thread walk follow from the map alone (when a
// chromosome starts, where each input reads its last line, the progress
// markers), and are written as each part is. A run the map cannot vouch
// for (any input not a regular file, a gzip input not in small whole
// members, or one with a line the walk would stop or pass over at) is
// declined and walked on one thread. A region whose inputs are all read
// through their indexes is walked in parts the same way, from a map of
// the region's lines alone: one chromosome from the region's start.
#ifndef PILOMAR_PARALLEL_WALK_H
#define PILOMAR_PARALLEL_WALK_H

#include "chromosome_order.h"
#include "coverage_summary.h"
#include "covheap.h"
#include "file_holder.h"
#include "indexed_input.h"
#include "input_seek.h"
#include "region.h"
#include "table_writer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class parallelWalk {
public:
    // order may be null; neither it nor heap is owned.
    parallelWalk(int threads, const chromosomeOrder* order, const std::string& outFile);
    ~parallelWalk();
    parallelWalk(const parallelWalk&) = delete;
    parallelWalk& operator=(const parallelWalk&) = delete;

    // Whether the whole merge of inputs, opened in heap and not walked yet,
    // can run in parallel; maps the inputs on the way. With summary (not
    // owned), the table is its summary lines, each part summed by a copy.
    bool plan(covheap& heap, const std::vector<std::string>& inputs, const coverageSummary* summary = nullptr);
    // Whether the walk of region r can run in parallel: every input is read
    // through its index (indexed, by input; none owned), and the region's
    // lines of each are mapped on the way. Inputs is their names.
    bool planRegion(const region& r, const std::vector<const indexedInput*>& indexed,
                    const std::vector<std::string>& inputs, const coverageSummary* summary = nullptr);
    // Walks and writes it all, the messages timed by clocks (the table
    // writer's); false once a write to out has failed.
    bool run(FileHolder* out, progressClocks& clocks);
    // The run ended early: an input's text broke off, its error line written.
    bool failed() const { return failedInput; }

    struct visit {
        std::string chr;
        std::int64_t first = 0, last = 0;  // its positions are first to last
        std::vector<std::pair<int, int>> blocks;  // (input, block) of the inputs that hold it
    };
    struct part {
        int visitIndex;
        std::int64_t from, to;
    };
    struct shared;  // what the workers and the writing thread share

private:
    bool outputTakesScratch() const;
    template <class Task>
    bool onThreads(std::size_t count, Task task);
    template <class Prepare>
    bool mapInputs(Prepare prepare);
    int piecesEach(std::size_t inputs) const;
    int partWorkers(std::size_t inputs, std::size_t gzipInputs) const;
    bool startParts(int workers, bool gzip, bool region);
    bool chooseVisits();
    double cutParts(std::int64_t least);
    bool startWorkers();
    void stopWorkers();
    void work();
    void tellPart(const part& p);

    std::unique_ptr<shared> queue;
    std::vector<std::thread> workers;

    int threads;
    const chromosomeOrder* order;
    const coverageSummary* summary = nullptr;
    std::string outFile;
    std::vector<std::string> names;
    std::vector<int> descriptors;
    bool ownDescriptors = false;  // opened here, for a region
    bool failedInput = false;
    std::vector<inputMap> maps;
    std::vector<visit> visits;
    std::vector<part> parts;
    int scratch = -1;
    // The messages' running state, as the table writer keeps it.
    progressClocks* clocks = nullptr;
    int enterPos = 0;
};

#endif
