// tableWriter: the per-result step of the merge.
//
// For each valid step of the walk it writes a chromosome line when the
// chromosome changes and one position line; it times chromosomes on
// standard error and prints a progress marker every 10000 positions, with
// a report every tenth. Lines are assembled in one block that goes to the
// output holder when full, so the holder is called once per block, not
// once per piece, and a failed write is seen within one block. With a
// coverage summary, the table is its header and one summary line per
// position instead, without chromosome lines; the reports stay the same.
#ifndef PILOMAR_TABLE_WRITER_H
#define PILOMAR_TABLE_WRITER_H

#include "coverage_summary.h"
#include "covheap.h"
#include "file_holder.h"
#include "short_bytes.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The decimal text of a position that mostly goes up by one: the digits
// are counted up in place instead of being converted anew every line.
class positionText {
public:
    std::string_view of(std::int64_t pos) {
        // Unsigned, so the last position, 2^63-1, has no next to overflow to.
        if (static_cast<std::uint64_t>(pos) - static_cast<std::uint64_t>(value) == 1 && value >= 0)
            countUp();
        else
            set(pos);
        value = pos;
        return std::string_view(digits + sizeof digits - length, length);
    }

private:
    void countUp() {
        char* const first = digits + sizeof digits - length;
        char* d = digits + sizeof digits - 1;
        while (d >= first && *d == '9') *d-- = '0';
        if (d < first) {  // all nines: one digit more
            *d = '1';
            ++length;
        } else {
            ++*d;
        }
    }
    void set(std::int64_t pos);

    char digits[24];  // right-aligned: a carry into a new digit goes to the left
    size_t length = 0;
    std::int64_t value = -2;
};

// The clocks of the progress messages: the run's start, the current
// chromosome's start and the last report's, and the two timed messages.
// Each leaves the chromosome's name open: the next message continues it.
struct progressClocks {
    std::time_t run = std::time(nullptr), chromosome = run, report = run;

    // A chromosome starts: the time of the one before and of the run so
    // far, on standard error when told.
    void chromosomeStarts(std::string_view chr, bool tell = true);
    // Every tenth marker: the time since the last report, on standard output.
    void reportAt(std::string_view chr);
};

class tableWriter {
public:
    // The writer owns neither the holder nor the summary; its clocks start with it.
    tableWriter(FileHolder* outFileHandle, int numFiles, coverageSummary* summary = nullptr);
    tableWriter(const tableWriter&) = delete;
    tableWriter& operator=(const tableWriter&) = delete;

    // False once the output has failed: nothing more reaches it then.
    bool write(const heapResult& val);
    // Hands the last block to the holder; false when the output has failed.
    bool finish();
    // The next result starts a block with its chromosome line, also on
    // the chromosome of the last one.
    void startBlock() { started = false; }
    // No more progress or chromosome messages: after an error line the
    // last lines still written must leave that line the last one.
    void quiet() { silent = true; }
    // For another writer of the same messages (parallel_walk.h).
    progressClocks& clocks() { return clock; }

private:
    static const size_t blockSize = 1 << 16;

    void changeChromosome(const heapResult& val);
    void markProgress(const heapResult& val, std::int64_t posPer);
    void writePositionLine(const heapResult& val);
    void writeSummaryLine(const heapResult& val);

    // A tab and the text, the one piece every column is.
    void putColumn(std::string_view text) {
        if (text.size() < blockSize - used) {
            block[used] = '\t';
            copyShort(block + used + 1, text.data(), text.size());
            used += text.size() + 1;
        } else {
            put("\t");
            put(text);
        }
    }

    // Inlined always, whatever else the link-time inliner weighs: it runs
    // twice for every position line, and only putLarge is the cold part.
    HOT_INLINE void put(std::string_view text) {
        if (text.size() <= blockSize - used) {
            copyShort(block + used, text.data(), text.size());
            used += text.size();
        } else {
            putLarge(text);
        }
    }
    void putLarge(std::string_view text);
    void flushBlock();

    FileHolder* outFileHandle;
    int numFiles;
    coverageSummary* summary;
    bool silent = false;
    std::string columns;  // a summary line's columns, written in place
    std::string lastChr;
    bool started = false;  // the first result always starts a chromosome
    std::int64_t lastPos = 0;  // position block of the last marker
    int enterPos = 0;          // markers so far on this chromosome
    progressClocks clock;
    positionText position;
    bool failed = false;
    size_t used = 0;
    char block[blockSize];
};

#endif
