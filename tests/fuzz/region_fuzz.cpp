// Fuzz target: the walk limited to a region, over 2 or 3 inputs, against a
// model of what the whole merge with an order writes for that region.
//
// Case layout: one flags byte, three region bytes, then the inputs' bytes
// separated by '|'.
//   flags bit 0: three inputs instead of two; bits 1-3: input N is gzip
//   region byte 1: bits 0-2 pick the chromosome, the Nth name met in the
//     inputs (past the last: a name no input has); bit 3: the whole
//     chromosome
//   region bytes 2 and 3: START - 1 and END - START
// Every case must end within the steps the region can need, whatever the
// inputs hold. When every input keeps the order rules and holds each
// chromosome in one block, the walk must not fail and must give exactly,
// for each position from START (0 for the whole chromosome) to END or the
// chromosome's last position, whichever comes first, every input's record
// there or none. When an input holds the region's chromosome in two blocks,
// the walk must fail, as the whole merge with an order does.
#include "covheap.h"
#include "fuzz_support.h"
#include "region.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceStandardStreams();
    return 0;
}

namespace {

const std::int64_t maxSteps = 4096;

struct Input {
    std::string bytes;
    // Position to coverage, on the region's chromosome.
    std::map<std::int64_t, std::string> onRegion;
    bool clean = true;  // ordered, each chromosome in one block
    bool regionTwice = false;  // the region's chromosome comes in two blocks
};

// The chromosome names in the order they are met, over all inputs.
std::vector<std::string> namesMet(const std::vector<Input>& inputs) {
    std::vector<std::string> names;
    for (const Input& in : inputs)
        for (const fuzz::Line& line : fuzz::tableLines(in.bytes))
            if (!line.fields.empty() &&
                std::find(names.begin(), names.end(), line.fields[0]) == names.end())
                names.push_back(line.fields[0]);
    return names;
}

void survey(Input& in, const std::string& chr) {
    std::set<std::string> ended;  // chromosomes whose block is over
    std::string last;
    std::int64_t lastPos = -1;
    bool any = false;
    for (const fuzz::Line& line : fuzz::tableLines(in.bytes)) {
        if (line.compressedMagic) {
            in.clean = false;
            return;
        }
        if (line.fields.empty()) continue;
        uint64l_t raw;
        if (!readPosition(line.fields[1], raw)) in.clean = false;
        const std::int64_t pos = signedPos(raw);
        const std::string& name = line.fields[0];
        if (!any || name != last) {
            if (any) ended.insert(last);
            if (ended.count(name)) {
                in.clean = false;
                if (name == chr) in.regionTwice = true;
            }
            last = name;
            lastPos = -1;
            any = true;
        }
        if (pos <= lastPos || pos < 0) in.clean = false;
        lastPos = pos;
        if (name == chr) in.onRegion[pos] = line.fields[2];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const unsigned flags = data[0];
    const int numInputs = (flags & 1) ? 3 : 2;
    const std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    std::vector<Input> inputs(static_cast<size_t>(numInputs));
    const std::vector<std::string> texts = fuzz::splitInputs(rest, numInputs);
    for (int i = 0; i < numInputs; ++i) inputs[i].bytes = texts[i];

    const std::vector<std::string> names = namesMet(inputs);
    const size_t pick = data[1] & 7;
    region part;
    part.chr = pick < names.size() ? names[pick] : std::string("no-such-chromosome");
    if (!(data[1] & 8)) {
        part.start = std::int64_t(data[2]) + 1;
        part.end = part.start + data[3];
    }
    bool clean = true, regionTwice = false;
    std::int64_t last = -1;  // the region chromosome's last position over all inputs
    for (Input& in : inputs) {
        survey(in, part.chr);
        clean = clean && in.clean;
        regionTwice = regionTwice || in.regionTwice;
        if (!in.onRegion.empty()) last = std::max(last, in.onRegion.rbegin()->first);
    }
    const std::int64_t stop = std::min(last, part.end);
    if (stop - part.start > maxSteps) return 0;

    covheap heap;
    heap.setRegion(&part);
    for (int i = 0; i < numInputs && !heap.failed(); ++i) {
        const bool gz = flags & (2u << i);
        const std::string path = fuzz::scratchPath("in" + std::to_string(i) + (gz ? ".gz" : ".txt"));
        if (!(gz ? fuzz::writeGzip(path, inputs[i].bytes) : fuzz::writePlain(path, inputs[i].bytes)))
            fuzz::fail("cannot write an input");
        heap.addFile(path);
    }
    std::vector<heapResult> written;
    // Positions from START to the chromosome's end, and one call that ends.
    const std::int64_t bound = std::max<std::int64_t>(stop - part.start + 1, 0) + 2;
    heapResult val;
    for (std::int64_t steps = 0; !heap.failed() && !heap.isempty(); ++steps) {
        if (steps > bound) fuzz::fail("the region walk does not end");
        heap.next(val);
        if (!heap.failed() && val.valid) written.push_back(val);
    }
    if (regionTwice && !heap.failed()) fuzz::fail("a second block of the region's chromosome was left out");
    if (!clean) return 0;
    if (heap.failed()) fuzz::fail("the region walk failed on clean inputs");
    const size_t want = stop >= part.start ? static_cast<size_t>(stop - part.start + 1) : 0;
    if (written.size() != want) fuzz::fail("the region walk gave another number of positions");
    for (size_t k = 0; k < written.size(); ++k) {
        const heapResult& r = written[k];
        const std::int64_t pos = part.start + static_cast<std::int64_t>(k);
        if (r.chr != part.chr || r.pos != pos) fuzz::fail("a position of the region is missing");
        for (int i = 0; i < numInputs; ++i) {
            const auto found = inputs[i].onRegion.find(pos);
            const covRegister& got = r.result[i];
            if (found == inputs[i].onRegion.end()) {
                if (got.state == CRVALID) fuzz::fail("a record came out where its input has none");
            } else if (got.state != CRVALID || got.cov != found->second) {
                fuzz::fail("a record of the region came out changed or not at all");
            }
        }
    }
    return 0;
}
