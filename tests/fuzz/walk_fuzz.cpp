// Fuzz target: the position walk and the merged table over 2 or 3 inputs.
//
// Case layout: one flags byte, then the inputs' bytes separated by '|'.
//   bit 0: three inputs instead of two
//   bits 1-3: input N is written gzip-compressed
//   bit 4: the output is written gzip-compressed
// The inputs are merged as the program merges them (covheap, tableWriter,
// the output holder). A case whose position span would make one run slow
// is skipped. Checked: the walk ends within the steps its chromosome
// blocks can need; every input's records come out at their own position,
// each exactly once and in file order (all of them unless the walk
// failed); positions rise by one within a chromosome run and a new run
// starts at 0; the walk fails exactly when an input breaks the order
// rules (a block's positions not rising from 0 or above, a position beyond
// 64 bits, a text starting with a compressor's magic); the table holds
// a name line per chromosome change and one line of numInputs + 1 fields
// per position.
#include "covheap.h"
#include "fuzz_support.h"
#include "holder_creator.h"
#include "table_writer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceStandardStreams();
    return 0;
}

namespace {

const std::int64_t maxSteps = 4096;  // keeps one case within milliseconds

struct Record {
    std::string chr;
    std::int64_t pos;
    std::string cov;
    bool operator==(const Record& o) const { return chr == o.chr && pos == o.pos && cov == o.cov; }
};

struct Input {
    std::string bytes;
    std::vector<Record> records;
    bool ordered = true;
};

// Reads the records as the walk must see them and works out whether the
// input keeps the order rules; returns the steps its blocks can need.
std::int64_t survey(Input& in) {
    std::int64_t steps = 0;
    for (const fuzz::Line& line : fuzz::tableLines(in.bytes)) {
        if (line.compressedMagic) {  // not a table: the walk must fail on it
            in.ordered = false;
            break;
        }
        if (line.fields.empty()) continue;
        uint64l_t pos;
        if (!readPosition(line.fields[1], pos)) in.ordered = false;
        Record r{line.fields[0], signedPos(pos), line.fields[2]};
        const bool sameBlock = !in.records.empty() && in.records.back().chr == r.chr;
        if (r.pos < 0 || (sameBlock && r.pos <= in.records.back().pos)) in.ordered = false;
        // A block needs one step per position up to its largest; far
        // positions are capped, as such a case is skipped anyway.
        const auto span = [](std::int64_t pos) {
            return std::min<std::int64_t>(std::max<std::int64_t>(pos, 0), maxSteps) + 1;
        };
        std::int64_t reach = span(r.pos);
        if (sameBlock) reach -= span(in.records.back().pos);
        steps += std::max<std::int64_t>(reach, 0);
        in.records.push_back(r);
    }
    return steps;
}

std::vector<std::string> splitAt(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0, end;
    while ((end = text.find(sep, start)) != std::string::npos) {
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The table expected from the results written, compared line by line.
void checkTable(const std::string& path, const std::vector<heapResult>& written, int numInputs) {
    std::string bytes;
    if (!fuzz::readWithZlib(path, bytes)) fuzz::fail("the merged table does not read back");
    std::vector<std::string> lines = splitAt(bytes, '\n');
    if (lines.back().empty())
        lines.pop_back();
    else
        fuzz::fail("the merged table does not end with a newline");
    size_t at = 0;
    std::string chr;
    bool first = true;
    for (const heapResult& r : written) {
        if (first || r.chr != chr) {
            first = false;
            chr = r.chr;
            if (at >= lines.size() || lines[at++] != chr) fuzz::fail("chromosome line missing");
        }
        if (at >= lines.size()) fuzz::fail("position line missing");
        const std::vector<std::string> fields = splitAt(lines[at++], '\t');
        if (fields.size() != static_cast<size_t>(numInputs) + 1) fuzz::fail("position line field count");
        if (fields[0] != std::to_string(r.pos)) fuzz::fail("position column differs");
        for (int i = 0; i < numInputs; ++i) {
            const std::string& cov = r.result[i].cov;
            if (fields[i + 1] != (cov.empty() ? "0" : cov)) fuzz::fail("coverage column differs");
        }
    }
    if (at != lines.size()) fuzz::fail("lines after the last position");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned flags = data[0];
    const int numInputs = (flags & 1) ? 3 : 2;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<Input> inputs(static_cast<size_t>(numInputs));
    const std::vector<std::string> texts = fuzz::splitInputs(rest, numInputs);
    for (int i = 0; i < numInputs; ++i) inputs[i].bytes = texts[i];

    bool ordered = true;
    std::int64_t stepBound = 0;
    for (Input& in : inputs) {
        stepBound += survey(in);
        ordered = ordered && in.ordered;
    }
    if (stepBound > maxSteps) return 0;

    covheap heap;
    for (int i = 0; i < numInputs; ++i) {
        const bool gz = flags & (2u << i);
        const std::string path = fuzz::scratchPath("in" + std::to_string(i) + (gz ? ".gz" : ".txt"));
        if (!(gz ? fuzz::writeGzip(path, inputs[i].bytes) : fuzz::writePlain(path, inputs[i].bytes)))
            fuzz::fail("cannot write an input");
        heap.addFile(path);
    }
    const std::string outPath = fuzz::scratchPath((flags & 16) ? "out.gz" : "out.txt");
    fileHolderCreator creator;
    std::unique_ptr<FileHolder> out;
    std::vector<heapResult> written;
    std::vector<std::vector<Record>> used(static_cast<size_t>(numInputs));

    if (!heap.failed()) {
        out.reset(creator.createOut(outPath));
        tableWriter writer(out.get(), numInputs);
        heapResult val;
        std::int64_t steps = 0;
        while (!heap.isempty()) {
            // Every call reports a new position or ends the walk; a few
            // calls more than the blocks need is a walk that does not end.
            if (++steps > stepBound + numInputs + 2) fuzz::fail("the walk does not end");
            heap.next(val);
            if (heap.failed()) break;
            if (!val.valid) continue;
            const bool sameRun = !written.empty() && written.back().chr == val.chr;
            if (val.pos != (sameRun ? written.back().pos + 1 : 0))
                fuzz::fail("positions do not rise by one from 0");
            for (int i = 0; i < numInputs; ++i) {
                const covRegister& r = val.result[i];
                if (r.state != CRVALID) continue;
                if (r.chr != val.chr || static_cast<std::int64_t>(r.pos) != val.pos)
                    fuzz::fail("a record came out at another position");
                used[i].push_back({r.chr, static_cast<std::int64_t>(r.pos), r.cov});
            }
            if (!writer.write(val)) fuzz::fail("writing the table failed");
            written.push_back(val);
        }
        if (!writer.finish()) fuzz::fail("writing the table failed");
    }

    if (heap.failed() == ordered)
        fuzz::fail(ordered ? "the walk failed on ordered input" : "out-of-order input went through");
    for (int i = 0; i < numInputs; ++i) {
        const std::vector<Record>& all = inputs[i].records;
        if (used[i].size() > all.size() || !std::equal(used[i].begin(), used[i].end(), all.begin()))
            fuzz::fail("records came out changed, repeated or out of file order");
        if (!heap.failed() && used[i].size() != all.size()) fuzz::fail("records were lost");
    }
    if (out) {
        if (!out->close()) fuzz::fail("the output does not close cleanly");
        if (!heap.failed()) checkTable(outPath, written, numInputs);
    }
    return 0;
}
