// The position walk and the advance of one input.
//
// The result is filled in place, and a head is no more than views into its
// input's read buffer: a record is copied once, into the result, per use.
#include "covheap.h"

#include "coverage_count.h"
#include "message_line.h"
#include "shown_text.h"
#include "tool_setup.h"

#include <iostream>

namespace {

// The fields of the next line, left unset: nextFields sets all three
// before it gives true, and a step reads a line for nearly every input,
// so clearing them first would be work done twice.
union unsetFields {
    unsetFields() {}
    std::string_view views[3];
};

}  // namespace

// Newest first: the C library keeps its open files on a list, newest at
// the head, and a file closed is looked for from there. Oldest first, the
// close of thousands of inputs walked the list once for each.
covheap::~covheap() {
    for (auto holder = fileHandlers.rbegin(); holder != fileHandlers.rend(); ++holder) delete *holder;
}

void covheap::addFile(const std::string& fileName) {
    FileHolder* holder = creator.createIn(fileName);
    if (holder == nullptr) {
        failedInput = true;  // its error line is written
        return;
    }
    addHolder(fileName, holder);
}

void covheap::addHolder(const std::string& fileName, FileHolder* holder,
                        const std::string& lineOrigin, bool readByIndex) {
    const int fileNum = getNumFiles();
    fileNames.push_back(fileName);
    fileHandlers.push_back(holder);
    readers.push_back(holder->lineSource());
    lineOrigins.push_back(lineOrigin);
    metChromosome.push_back(0);
    leastNext.push_back(0);
    byIndex.push_back(readByIndex);
    ++numOpenFiles;
    heapHead.emplace_back();
    runOf.push_back(runs.add(fileName, *readers.back()));
    if (runOf.back() != nullptr) tablesOnly = false;
    readHead(fileNum);
}

void covheap::getRegister(int fileNum, covRegister& currRegister) {
    headRecord& head = heapHead[fileNum];
    // An ended input stays ended: it is neither read nor closed again.
    if (head.state != CRCLOSED) {
        head.state = currRegister.state;  // the end-of-input message tells it
        readHead(fileNum);
    }
    useRecord(head, currRegister);
}

// A data line into the head. The fields lie in the line reader's buffer,
// so the position may be read a word at a time.
HOT_INLINE void covheap::fillHead(int fileNum, const std::string_view (&fields)[3]) {
    headRecord& head = heapHead[fileNum];
    if (!readPaddedPosition(fields[1], head.pos)) {
        positionOutOfRange(fileNum, fields[1]);
        return;
    }
    if (counting && !readPaddedCount(fields[2], head.count)) {
        notACount(fileNum, fields[2]);
        return;
    }
    head.chr = fields[0];
    head.cov = fields[2];
    head.state = CRVALID;
}

// Kept out of the hot path above.
void covheap::positionOutOfRange(int fileNum, std::string_view text) {
    badLine(fileNum, fileHandlers[fileNum]->lineNumber(),
            "position " + shownText(text) + " is out of range");
    endHead(fileNum);
}

void covheap::notACount(int fileNum, std::string_view text) {
    badLine(fileNum, fileHandlers[fileNum]->lineNumber(),
            "coverage " + shownText(text) + " is not a count");
    endHead(fileNum);
}

// Only an input open for the walk is read (its holder's status is true).
HOT_INLINE void covheap::readHead(int fileNum) {
    if (!tablesOnly) {
        // Inside a run the head moves on by one position: the step of
        // nearly every record of a run input.
        const runInput* run = runOf[fileNum];
        headRecord& head = heapHead[fileNum];
        if (run != nullptr && head.pos < run->lastPos()) {
            ++head.pos;
            head.state = CRVALID;
        } else {
            readOtherHead(fileNum);
        }
        return;
    }
    readTableHead(fileNum);
}

// A region's head, or a run input's next run.
void covheap::readOtherHead(int fileNum) {
    if (runOf[fileNum] == nullptr) {
        if (limits)
            readRegionHead(fileNum);
        else
            readTableHead(fileNum);
    } else if (limits) {
        readRegionRun(fileNum);
    } else {
        readRun(fileNum);
    }
}

// The holder's own getFields, read straight from its reader; inlined into
// the step, where it runs once for every line of every input.
HOT_INLINE void covheap::readTableHead(int fileNum) {
    lineReader& reader = *readers[fileNum];
    unsetFields line;
    std::string_view(&fields)[3] = line.views;
    // A reader that has ended gives no fields, so its state needs a look
    // only when a line gave none.
    while (!reader.nextFields(fields)) {
        if (reader.state() != std::ios::goodbit) {
            noMoreRecords(fileNum);
            return;
        }
    }
    fillHead(fileNum, fields);
}

namespace {

// The next line of three fields, the others passed over; false once the
// reader gives no more lines.
inline bool nextDataLine(lineReader& reader, std::string_view (&fields)[3]) {
    while (!reader.nextFields(fields))
        if (reader.state() != std::ios::goodbit) return false;
    return true;
}

}  // namespace

// The next line of the region's chromosome at or after its start. Once the
// chromosome's block has ended, a line of another chromosome stays the
// head: the walk passes it by, and the input is read no further.
void covheap::readRegionHead(int fileNum) {
    lineReader& reader = *readers[fileNum];
    headRecord& head = heapHead[fileNum];
    unsetFields line;
    std::string_view(&fields)[3] = line.views;
    while (nextDataLine(reader, fields)) {
        if (!sameName(fields[0], limits->chr)) {
            if (headAfterBlock(fileNum, fields[0])) return;
            continue;
        }
        metChromosome[fileNum] = 1;
        fillHead(fileNum, fields);
        if (head.state != CRVALID) return;
        const std::int64_t pos = signedPos(head.pos);
        if (pos >= limits->start || !heldToOrder(fileNum, pos)) return;
        passOver(fileNum, pos);
    }
    noMoreRecords(fileNum);
}

// A line of another chromosome than the region's: passed over before the
// region's block, the head after it. True when it became the head.
bool covheap::headAfterBlock(int fileNum, std::string_view chr) {
    if (!metChromosome[fileNum]) return false;
    headRecord& head = heapHead[fileNum];
    head.chr = chr;
    head.pos = 0;
    head.state = CRVALID;
    return true;
}

// A record before the region's start is passed over, but held to the
// order the walk would have held it to. False after the error line.
bool covheap::heldToOrder(int fileNum, std::int64_t pos) {
    if (pos >= leastNext[fileNum]) return true;
    outOfOrder(fileNum, leastNext[fileNum]);
    endHead(fileNum);
    return false;
}

// The record passed over ends at last; the next must come after it.
void covheap::passOver(int fileNum, std::int64_t last) {
    leastNext[fileNum] = last + 1;
    heapHead[fileNum].state = CRJUSTCLOSED;
}

// The holder gives no further data line: the end of the input, a read
// error, or a line too long to hold.
void covheap::noMoreRecords(int fileNum) {
    FileHolder* holder = fileHandlers[fileNum];
    if (holder->lineTooLong()) {
        lineTooLong(fileNum);
        endHead(fileNum);
        return;
    }
    closeInput(fileNum);
}

// The line after the last one read is beyond the reader's cap.
void covheap::lineTooLong(int fileNum) {
    badLine(fileNum, fileHandlers[fileNum]->lineNumber() + 1,
            "line longer than " + std::to_string(lineReader::maxLineLength) + " bytes");
}

void covheap::closeInput(int fileNum) {
    FileHolder* holder = fileHandlers[fileNum];
    headRecord& head = heapHead[fileNum];
    const bool good = holder->good();
    const bool notEof = !holder->eof();
    const bool status = holder->status;
    const bool state = head.state == CRVALID;
    tellClosed(fileNames[fileNum], good, notEof, status, state);
    holder->status = false;
    endHead(fileNum);
    --numOpenFiles;
    // A cut-off or unreadable input must not pass for a complete one.
    if (holder->bad()) readFailed(fileNum);
}

void covheap::readFailed(int fileNum) {
    // The same line as a failed allocation of our own.
    const otherCompressor compressor = fileHandlers[fileNum]->compressedBy();
    if (fileHandlers[fileNum]->outOfMemory())
        std::cerr << outOfMemoryMessage << std::endl;
    else if (compressor != otherCompressor::none)
        std::cerr << "error reading in file " << fileNames[fileNum] << ": it is "
                  << compressorName(compressor) << " data" << std::endl;
    else
        std::cerr << "error reading in file " << fileNames[fileNum] << std::endl;
    failedInput = true;
}

// A head without a record holds nothing: its views would point into a
// block that the reader may already have freed while it read on.
void covheap::endHead(int fileNum) {
    headRecord& head = heapHead[fileNum];
    head.chr = std::string_view();
    head.cov = std::string_view();
    head.pos = 0;
    head.state = CRCLOSED;
}

void covheap::chooseChromosome(std::string_view chr) {
    lastChr.assign(chr.data(), chr.size());
    chromosomeChosen = true;
    chromEnd = chromosomeOrder::noLength;
    tellChromosomeStarts(lastChr);
}

void covheap::tellChromosomeStarts(std::string_view chr) {
    std::cerr << std::endl << "STARTING CHROMOSOME " << chr << std::endl;
}

void covheap::tellClosed(std::string_view name, bool good, bool notEof, bool status, bool state) {
    writeLine(std::cerr, "\n", name, " file closed. GOOD ", good, " !EOF ", notEof, " STATUS ", status,
              " STATE ", state);
}

void covheap::outOfOrder(int fileNum, std::int64_t expected) {
    const headRecord& head = heapHead[fileNum];
    badLine(fileNum, fileHandlers[fileNum]->lineNumber(),
            "position " + std::to_string(signedPos(head.pos)) + " on chromosome " +
                shownText(head.chr) + " is out of order (expected " + std::to_string(expected) +
                " or above)");
}

// The earliest chromosome in the order among the heads of the inputs that
// take part, once per chromosome run; false, after the error line, for a
// head on a chromosome that the order lacks or has already passed.
bool covheap::chooseInOrder() {
    int best = -1, bestRank = 0;
    for (int fileNum = 0; fileNum < getNumFiles(); ++fileNum) {
        const headRecord& head = heapHead[fileNum];
        if (!takesPart(fileNum)) continue;
        const int rank = order->rankOf(head.chr);
        if (rank < 0 || rank <= lastRank) {
            notInOrder(fileNum, rank >= 0);
            return false;
        }
        if (best < 0 || rank < bestRank) {
            best = fileNum;
            bestRank = rank;
        }
    }
    if (best >= 0) {
        chooseChromosome(heapHead[best].chr);
        lastRank = bestRank;
        lastOrdered = lastChr;
        chromEnd = order->lengthAt(bestRank);
    }
    return true;
}

// Without an order or a region: the chromosome of the first input that
// takes part, if any does.
void covheap::chooseFirst() {
    for (int fileNum = 0; fileNum < getNumFiles(); ++fileNum) {
        if (takesPart(fileNum)) {
            chooseChromosome(heapHead[fileNum].chr);
            return;
        }
    }
}

// The region's chromosome, when an input holds it; it starts at the
// region's start. With an order, a chromosome it lacks is an error here
// as in the whole walk.
bool covheap::chooseRegion() {
    regionEnded = true;
    for (int fileNum = 0; fileNum < getNumFiles(); ++fileNum) {
        if (!takesPart(fileNum) || !sameName(heapHead[fileNum].chr, limits->chr)) continue;
        const int rank = order ? order->rankOf(limits->chr) : 0;
        if (rank < 0) {
            notInOrder(fileNum, false);
            return false;
        }
        regionEnded = false;
        chooseChromosome(limits->chr);
        if (order) chromEnd = order->lengthAt(rank);
        lastPos = limits->start;
        return true;
    }
    return false;
}

// The region is over; each input read from its start is read on to its
// end, unless the walk has failed already.
void covheap::endRegion() {
    regionEnded = true;
    for (int fileNum = 0; fileNum < getNumFiles() && !failedInput; ++fileNum)
        if (!byIndex[fileNum] && heapHead[fileNum].state == CRVALID) readPastRegion(fileNum);
}

// The rest of an input after the region: a line of the region's
// chromosome after a line of another one is a second block, which the
// region would leave out and the whole merge with an order refuses. The
// lines are not otherwise held to the rules (their positions are not
// read), but a read error or a line beyond the cap is the fault it is.
void covheap::readPastRegion(int fileNum) {
    headRecord& head = heapHead[fileNum];
    // The head's views go stale as the reader reads on.
    bool blockOver = !sameName(head.chr, limits->chr);
    std::string after = blockOver ? std::string(head.chr) : std::string();
    endHead(fileNum);
    lineReader& reader = *readers[fileNum];
    unsetFields line;
    std::string_view(&fields)[3] = line.views;
    while (nextDataLine(reader, fields)) {
        if (!sameName(fields[0], limits->chr)) {
            if (!blockOver || !sameName(fields[0], after)) after.assign(fields[0].data(), fields[0].size());
            blockOver = true;
            continue;
        }
        if (blockOver) {
            badLine(fileNum, fileHandlers[fileNum]->lineNumber(),
                    "chromosome " + shownText(limits->chr) + " is out of order: it comes again after chromosome " +
                        shownText(after));
            return;
        }
    }
    FileHolder* holder = fileHandlers[fileNum];
    if (holder->lineTooLong())
        lineTooLong(fileNum);
    else if (holder->bad())
        readFailed(fileNum);
}

void covheap::notInOrder(int fileNum, bool listed) {
    const std::string chr = shownText(heapHead[fileNum].chr);
    badLine(fileNum, fileHandlers[fileNum]->lineNumber(),
            "chromosome " + chr +
                (listed ? " is out of order: order file " + order->fileName() +
                              " puts it before chromosome " + lastOrdered + ", which is merged already"
                        : " is not in order file " + order->fileName()));
}

// The walk has gone past the chromosome's end: an input is still on it
// there, unless the chromosome is ending. True after the error line.
bool covheap::pastTheEnd() {
    for (int fileNum = 0; fileNum < getNumFiles(); ++fileNum) {
        const headRecord& head = heapHead[fileNum];
        if (takesPart(fileNum) && sameName(head.chr, lastChr) && signedPos(head.pos) > chromEnd) {
            pastTheEnd(fileNum);
            return true;
        }
    }
    return false;
}

void covheap::pastTheEnd(int fileNum) {
    const headRecord& head = heapHead[fileNum];
    badLine(fileNum, fileHandlers[fileNum]->lineNumber(),
            "position " + std::to_string(signedPos(head.pos)) + " on chromosome " + lastChr +
                " is beyond its length " + std::to_string(chromEnd) + " in order file " +
                order->fileName());
}

// A line the walk cannot take ends the run. On a line of its own: the
// driver may have left the chromosome name open.
void covheap::badLine(int fileNum, uint64l_t line, const std::string& what) {
    std::cerr << "\nerror in file " << fileNames[fileNum] << " line " << line
              << lineOrigins[fileNum] << ": " << what << std::endl;
    failedInput = true;
}

void covheap::next(heapResult& currResult) {
    const int numFiles = getNumFiles();
    // A few dozen inputs stay in the cache without being asked for.
    const int prefetchEnd = numFiles >= prefetchInputs ? numFiles - prefetchDistance : 0;
    if (counting)
        currResult.counts.resize(static_cast<size_t>(numFiles));
    else
        currResult.result.resize(static_cast<size_t>(numFiles));
    for (;;) {
        if (limits && !chromosomeChosen && !chooseRegion()) {
            if (!failedInput) endRegion();
            currResult.valid = false;
            return;
        }
        if (order && !chromosomeChosen && !chooseInOrder()) {
            currResult.valid = false;
            return;
        }
        if (!chromosomeChosen) chooseFirst();
        // Past the chromosome's length: a head may stand right at the walk's
        // position (the line after the last position), where the check of
        // the heads ahead of it does not look.
        if (lastPos > chromEnd && pastTheEnd()) {
            currResult.valid = false;
            return;
        }
        chromCount = 0;
        posCount = 0;
        int trueStatuses = 0;

        for (int fileNum = 0; fileNum < numFiles; ++fileNum) {
            if (fileNum < prefetchEnd) prefetchInput(fileNum + prefetchDistance);
            headRecord& head = heapHead[fileNum];
            // Not holder->good(): a last line without a newline leaves the
            // stream at end of data while its record still waits to be used.
            if (!takesPart(fileNum)) {
                noRecord(currResult, fileNum);
                continue;
            }
            ++trueStatuses;
            if (!sameName(head.chr, lastChr)) {
                noRecord(currResult, fileNum);
                continue;
            }
            ++chromCount;
            if (head.pos != static_cast<uint64l_t>(lastPos)) {
                // Behind the walk it would never be used and the run would never end.
                if (signedPos(head.pos) < lastPos) {
                    outOfOrder(fileNum, lastPos);
                    currResult.valid = false;
                    return;
                }
                // Ahead of the walk and past the end: stop before the gap is written.
                if (signedPos(head.pos) > chromEnd) {
                    pastTheEnd(fileNum);
                    currResult.valid = false;
                    return;
                }
                noRecord(currResult, fileNum);
                continue;
            }
            ++posCount;
            if (counting)
                currResult.counts[fileNum] = head.count;
            else
                useRecord(head, currResult.result[fileNum]);
            head.state = CRJUSTCLOSED;  // used: what it holds now is stale
            // A fault in an input's next line leaves this step whole: its
            // records were read before it, so the step is finished and
            // written, and the walk ends after it. Nothing more is read
            // then, so the fault stays the one error line.
            if (!failedInput) readHead(fileNum);
        }

        if (!sameName(currResult.chr, lastChr)) currResult.chr = lastChr;
        currResult.pos = lastPos;
        currResult.chrCount = chromCount;
        currResult.posCount = posCount;
        if (limits) {
            currResult.valid = chromCount > 0;
            if (chromCount == 0 || lastPos >= limits->end)
                endRegion();
            else
                ++lastPos;
            return;
        }
        currResult.valid = trueStatuses > 0;
        ++lastPos;
        if (chromCount == 0 && trueStatuses != 0) {
            lastPos = 0;
            lastChr.clear();
            chromosomeChosen = false;
            continue;
        }
        return;
    }
}

// With many inputs, what a step touches of each (its reader, the line its
// head lies in and the line feed that ends it, where the next line starts)
// no longer stays in the core's cache from one step to the next: it is
// asked for a few inputs ahead, so the loads of several inputs overlap
// instead of waiting in turn. A head that holds no line has empty views,
// and a prefetch of any address is harmless.
// Two stages: the head twice the distance ahead, so that at the distance
// its views are at hand to ask for the line it holds and the next one,
// which the reader takes 32 bytes at a time, and the line a few steps on
// (a step of 2,000 inputs takes far longer than memory does: by then it
// has come, where at the distance alone it would still be on its way).
HOT_INLINE void covheap::prefetchInput(int fileNum) const {
    if (fileNum + prefetchDistance < static_cast<int>(heapHead.size()))
        __builtin_prefetch(&heapHead[fileNum + prefetchDistance]);
    const headRecord& ahead = heapHead[fileNum];
    __builtin_prefetch(readers[fileNum]);
    __builtin_prefetch(ahead.chr.data());
    prefetchLines(ahead.cov.data() + ahead.cov.size());
}

HOT_INLINE void covheap::noRecord(heapResult& currResult, int fileNum) const {
    if (counting)
        currResult.counts[fileNum] = 0;
    else
        currResult.result[fileNum].clear();
}

// The entry usually held the same chromosome, and a coverage text of the
// same length, one step before.
HOT_INLINE void covheap::useRecord(const headRecord& from, covRegister& to) {
    if (!sameName(to.chr, from.chr)) to.chr.assign(from.chr.data(), from.chr.size());
    to.pos = from.pos;
    setText(to.cov, from.cov);
    to.state = from.state;
}
