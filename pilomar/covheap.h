// covheap: walks all inputs together, one chromosome position per step.
//
// Each input is read one data line ahead: its head record. A step reports
// every input whose head lies on the current chromosome at the current
// position and advances exactly those; the position then moves on by one.
// When no input is left on the chromosome, the next step starts the
// chromosome of the first input still open, at position 0, or with an
// order, the earliest in it among the inputs' heads. A head holds
// views into its input's read buffer, which stay valid until that input is
// read again, right after the head is used: a record's texts are copied
// once, into the result. A head left without a record holds no views.
//
// A run input (run_input.h) keeps its current run in its head, whose
// position steps through it one step at a time, as through the lines of
// the table the runs stand for.
//
// Limited to a region, the walk takes only the region's chromosome and
// starts at the region's start: an input's lines before it are passed
// over (those of the chromosome checked for their order), and the walk
// ends after the region's end, or where no input has the chromosome left.
// An input read from its start is then read to its end: the chromosome
// must not come again after another one's lines, as the whole merge with
// an order stops there too.
//
// Where the order gives the chromosome's length, a position past it ends
// the walk with an error as soon as the walk meets it, before the positions
// up to it are written: a garbled position cannot make it run away.
#ifndef PILOMAR_COVHEAP_H
#define PILOMAR_COVHEAP_H

#include "chromosome_order.h"
#include "cov_register.h"
#include "file_holder.h"
#include "holder_creator.h"
#include "region.h"
#include "run_input.h"
#include "types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct heapResult {
    vecCovRegister result;  // by input number; empty where the input has no record here
    // Instead of result when the walk reads counts: by input number, 0
    // where the input has no record here.
    std::vector<uint64l_t> counts;
    std::string chr;
    std::int64_t pos = 0;
    int chrCount = 0;
    int posCount = 0;
    int sumCov = 0;  // not filled by the walk
    bool valid = false;
};

// The head record of an input, as views into the input's read buffer.
// One to a cache line: a step looks at every input's head.
struct alignas(64) headRecord {
    std::string_view chr;
    std::string_view cov;
    uint64l_t pos = 0;  // a signed 64-bit number, kept as its bit pattern
    uint64l_t count = 0;  // cov as a number, when the walk reads counts
    int state = CRJUSTCLOSED;
};

class covheap {
public:
    covheap() = default;
    ~covheap();
    covheap(const covheap&) = delete;
    covheap& operator=(const covheap&) = delete;

    // threads > 0: gzip inputs added from now on are decoded on at most
    // that many threads beside the walk.
    void setDecodeThreads(int threads) { creator.setDecodeThreads(threads); }
    // The inputs addFile is to be given, in order (see fileHolderCreator).
    void expectInputs(const std::vector<std::string>& names) { creator.expectInputs(names); }
    // An input that cannot be opened fails the walk (failed()).
    void addFile(const std::string& fileName);
    // An input whose holder is made and opened already; the walk owns it.
    // lineOrigin follows the line number in messages ("line 3" + origin),
    // for a holder that does not count its lines from the input's start.
    // byIndex: the holder reads a region through an index, which holds
    // each chromosome in one block (the index builder refuses others).
    void addHolder(const std::string& fileName, FileHolder* holder,
                   const std::string& lineOrigin = std::string(), bool byIndex = false);
    int getNumFiles() const { return static_cast<int>(fileNames.size()); }
    // The descriptor input fileNum was opened on; -1 when none is left.
    int descriptorOf(int fileNum) const { return fileHandlers[fileNum]->descriptor(); }
    // Before the first step of a walk on this thread (FileHolder::decodeAhead).
    void decodeAhead() {
        for (FileHolder* holder : fileHandlers) holder->decodeAhead();
    }
    void next(heapResult& currResult);
    // Also true once the walk has failed: nothing more can be merged then.
    bool isempty() const { return numOpenFiles == 0 || failedInput || regionEnded; }
    // The advance of one input: its next record becomes its head, and
    // currRegister a copy of it. Once the input has ended (or broke off)
    // its head stays an empty CRCLOSED record, and so does the copy.
    void getRegister(int fileNum, covRegister& currRegister);

    // An input that broke off in a read error or broke the order rules;
    // the error line has been written.
    bool failed() const { return failedInput; }

    // The walk's messages as a chromosome starts and as an input closes,
    // for another walker of the same run too (parallel_walk.h).
    static void tellChromosomeStarts(std::string_view chr);
    static void tellClosed(std::string_view name, bool good, bool notEof, bool status, bool state);

    // From prefetchInputs inputs on, a step asks for each input's reader
    // and lines prefetchDistance inputs ahead of its turn, in this walk and
    // in the walk in parts: about 300 ns of the walk at 2,000 inputs,
    // longer than a line takes to come from memory (8 measured 8 % slower).
    static const int prefetchDistance = 16;
    static const int prefetchInputs = 64;

    // From now on the next chromosome is the earliest in order among the
    // inputs' heads, not the first input's; the walk does not own it.
    void setOrder(const chromosomeOrder* chromosomes) { order = chromosomes; }

    // Limits the walk to part (not owned) before the first input is added.
    void setRegion(const region* part) {
        limits = part;
        tablesOnly = false;
    }
    // From now on every coverage must be a count, which each record's
    // count then holds; a text that is none ends the walk. The results
    // then hold the counts, not the records. Set before the first addFile.
    void readCounts() { counting = true; }
    // Every input added from now on is read as runs, whatever its name.
    void readAllAsRuns() { runs.readAllAsRuns(); }

private:
    // An input takes part in a step while its holder is open for the walk
    // and its head holds a record. The holder is closed for the walk only
    // in closeInput, which also closes the head, so the head alone tells:
    // with thousands of inputs a look at each holder is a cache miss each.
    bool takesPart(int fileNum) const { return heapHead[fileNum].state == CRVALID; }
    void readHead(int fileNum);
    void readTableHead(int fileNum);
    void readOtherHead(int fileNum);
    void readRegionHead(int fileNum);
    void readRun(int fileNum);  // these three: covheap_runs.cpp
    void readRegionRun(int fileNum);
    bool runHead(int fileNum, const std::string_view (&fields)[4]);
    bool chooseRegion();
    void endRegion();
    void readPastRegion(int fileNum);
    bool headAfterBlock(int fileNum, std::string_view chr);
    bool heldToOrder(int fileNum, std::int64_t pos);
    void passOver(int fileNum, std::int64_t last);
    void lineTooLong(int fileNum);
    void fillHead(int fileNum, const std::string_view (&fields)[3]);
    void positionOutOfRange(int fileNum, std::string_view text);
    void notACount(int fileNum, std::string_view text);
    void noMoreRecords(int fileNum);
    void readFailed(int fileNum);
    void endHead(int fileNum);
    void chooseChromosome(std::string_view chr);
    bool chooseInOrder();
    void chooseFirst();
    void notInOrder(int fileNum, bool listed);
    bool pastTheEnd();
    void pastTheEnd(int fileNum);
    void closeInput(int fileNum);
    void outOfOrder(int fileNum, std::int64_t expected);
    void badLine(int fileNum, uint64l_t line, const std::string& what);
    void noRecord(heapResult& currResult, int fileNum) const;
    void prefetchInput(int fileNum) const;
    static void useRecord(const headRecord& from, covRegister& to);

    int numOpenFiles = 0;
    int chromCount = 0;
    int posCount = 0;
    std::int64_t lastPos = 0;  // 64 bits: the step after position 2147483647 must not overflow
    vecString fileNames;
    vecFileHolder fileHandlers;
    std::vector<lineReader*> readers;  // each input holder's reader: the creator's lend one
    fileHolderCreator creator;
    std::string lastChr;
    // Apart from lastChr: an empty chromosome name is a name like any other.
    bool chromosomeChosen = false;
    std::vector<headRecord> heapHead;
    bool failedInput = false;
    const chromosomeOrder* order = nullptr;
    bool counting = false;
    int lastRank = -1;        // the rank of the last chromosome walked in order
    std::string lastOrdered;  // and its name
    // The length the order gives the chromosome walked, or noLength.
    std::int64_t chromEnd = chromosomeOrder::noLength;
    std::vector<std::string> lineOrigins;
    const region* limits = nullptr;
    bool regionEnded = false;
    // By input, while a region's start is sought: whether its chromosome
    // has been met, and the least position its next line may have.
    std::vector<char> metChromosome;
    std::vector<std::int64_t> leastNext;
    std::vector<char> byIndex;  // by input: read through an index (addHolder)
    runInputs runs;
    std::vector<runInput*> runOf;  // by input: its runs, or null for a table
    // Every head is read from a table, without a region: the usual way,
    // kept to one test per line.
    bool tablesOnly = true;
};

#endif
