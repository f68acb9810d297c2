// runInput: a run-length coverage input (per-base BED, bedGraph), whose
// lines `chrom start end coverage` (0-based, end excluded) stand for the
// positions start+1 to end, each with that coverage.
//
// The walk keeps one run per such input in its head: each use of the head
// moves the position on by one inside the run, and only past the run's
// end is the next line read. So the walk sees exactly the records of the
// per-position table the runs expand to, and a run of any length costs
// one line. Runs that overlap or fall back come out as falling positions,
// which the walk refuses as it refuses them in a table; what only a run
// can get wrong (its two numbers, its chromosome coming back after
// another) is checked here. Line numbers in messages are the runs' own.
#ifndef PILOMAR_RUN_INPUT_H
#define PILOMAR_RUN_INPUT_H

#include "line_reader.h"
#include "types.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Names ending in .bed, .bedgraph or .bg, each alone or followed by .gz
// or .bgz, are read as runs.
bool isRunName(std::string_view name);

// A line the run reader passes over: blank, a UCSC header (track,
// browser) or a comment.
bool isRunHeader(std::string_view line);

// The columns of an index over runs, as `tabix -p bed` and mosdepth make
// it: chromosome, start, end. Either base of counting does, as a region is
// sought from the run that holds its start (indexed_input.cpp).
inline bool runIndexColumns(int chr, int start, int end) { return chr == 1 && start == 2 && end == 3; }
const char* const runIndexText = "the runs' start and end in columns 2 and 3";

// The chromosome names that the run inputs of one walk have met, each
// numbered once: every input keeps only the numbers of those it is done
// with, so a long list of contigs is held once, not once per input.
class runNames {
public:
    int numberOf(std::string_view name);

private:
    std::unordered_map<std::string, int> numbers;
};

class runInput {
public:
    runInput(lineReader& lines, runNames& names) : lines(lines), names(names) {}

    // The last position of the run read last; 0 before the first.
    uint64l_t lastPos() const { return last; }

    enum outcome { gotLine, noLine, badLine };
    // The fields of the next run line (chromosome, start, end, coverage),
    // as views into the reader's buffer; header lines (track, browser, #)
    // and blank lines are passed over. noLine when the reader gave no
    // more lines, badLine with the reason in why for a line that is no run.
    outcome nextLine(std::string_view (&fields)[4], std::string& why);

    // The run of fields: its first position into first, its last kept;
    // false, with the reason in why, when start or end is no number or
    // the end is not after the start.
    bool takeRun(const std::string_view (&fields)[4], uint64l_t& first, std::string& why);

    // The chromosome of the run read now; false, with the reason in why,
    // when its block has come before, behind another chromosome's.
    bool enterChromosome(std::string_view chr, std::string& why);

private:
    lineReader& lines;
    runNames& names;
    uint64l_t last = 0;
    bool inChromosome = false;
    std::string current;          // the chromosome of the runs now
    std::vector<bool> done;       // by runNames number: chromosomes left behind
};

// The run inputs of one walk, which owns them.
class runInputs {
public:
    // A run input reading lines, when name is one (or every input is read
    // as runs); null for a per-position table.
    runInput* add(const std::string& name, lineReader& lines);
    void readAllAsRuns() { all = true; }

private:
    bool all = false;
    runNames names;
    std::vector<std::unique_ptr<runInput>> inputs;
};

#endif
