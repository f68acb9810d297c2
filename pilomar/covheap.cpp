// The position walk and the advance of one input.
//
// The result is filled in place and the head record is read into in place:
// a record is copied once, from the head into the result, per use.
#include "covheap.h"

#include <iostream>

covheap::~covheap() {
    for (FileHolder* holder : fileHandlers) delete holder;
}

void covheap::addFile(const std::string& fileName) {
    filePos[fileName] = static_cast<int>(fileNames.size());
    fileNames.push_back(fileName);
    fileHandlers.push_back(creator.createIn(fileName));
    readers.push_back(fileHandlers.back()->lineSource());
    ++numOpenFiles;
    covRegister firstRegister;
    getRegister(filePos[fileName], firstRegister);
    heapHead.push_back(firstRegister);
}

// A data line into the record; false, after the error line, for a position
// beyond the 64-bit range.
inline bool covheap::fillRecord(int fileNum, const std::string_view (&fields)[3],
                                covRegister& currRegister) {
    if (!readPosition(fields[1], currRegister.pos)) {
        positionOutOfRange(fileNum, fields[1], currRegister);
        return false;
    }
    // Mostly the chromosome of the record before: compare, not copy.
    if (!sameName(currRegister.chr, fields[0])) currRegister.chr.assign(fields[0].data(), fields[0].size());
    setText(currRegister.cov, fields[2]);
    currRegister.state = CRVALID;
    return true;
}

void covheap::getRegister(int fileNum, covRegister& currRegister) {
    FileHolder* holder = fileHandlers[fileNum];
    std::string_view fields[3];
    if (lineReader* reader = readers[fileNum]) {
        // The holder's own getFields, read straight from its reader: this
        // runs once for every line of every input.
        while (holder->status && reader->state() == std::ios::goodbit) {
            if (reader->nextFields(fields)) {
                fillRecord(fileNum, fields, currRegister);
                return;
            }
        }
    } else {
        // getFields reads nothing from a holder that is not good or whose
        // status is false, so it can go first: one call for every data line.
        for (;;) {
            if (holder->getFields(fields)) {
                fillRecord(fileNum, fields, currRegister);
                return;
            }
            if (!(holder->good() && holder->status)) break;
        }
    }
    noMoreRecords(fileNum, currRegister);
}

// The holder gives no further data line: the end of the input, a read
// error, or a line too long to hold.
void covheap::noMoreRecords(int fileNum, covRegister& currRegister) {
    FileHolder* holder = fileHandlers[fileNum];
    if (holder->lineTooLong()) {
        badLine(fileNum, holder->lineNumber() + 1,
                "line longer than " + std::to_string(lineReader::maxLineLength) + " bytes");
        currRegister.state = CRCLOSED;
        return;
    }
    closeInput(fileNum, currRegister);
}

void covheap::positionOutOfRange(int fileNum, std::string_view text, covRegister& currRegister) {
    badLine(fileNum, fileHandlers[fileNum]->lineNumber(),
            "position " + std::string(text) + " is out of range");
    currRegister.state = CRCLOSED;
}

void covheap::closeInput(int fileNum, covRegister& currRegister) {
    FileHolder* holder = fileHandlers[fileNum];
    const bool good = holder->good();
    const bool notEof = !holder->eof();
    const bool status = holder->status;
    const bool state = currRegister.state == CRVALID;
    std::cerr << "\n"
              << fileNames[fileNum] << " file closed. GOOD " << good << " !EOF " << notEof
              << " STATUS " << status << " STATE " << state << std::endl;
    holder->status = false;
    currRegister.state = CRCLOSED;
    --numOpenFiles;
    // A cut-off or unreadable input must not pass for a complete one.
    if (holder->bad()) {
        std::cerr << "error reading in file " << fileNames[fileNum] << std::endl;
        failedInput = true;
    }
}

void covheap::chooseChromosome(const std::string& chr) {
    lastChr = chr;
    chromosomeChosen = true;
    std::cerr << std::endl << "STARTING CHROMOSOME " << chr << std::endl;
}

void covheap::outOfOrder(int fileNum, const covRegister& head) {
    // On a line of its own: the driver may have left the chromosome name open.
    std::cerr << "\nerror in file " << fileNames[fileNum] << " line "
              << fileHandlers[fileNum]->lineNumber() << ": position " << signedPos(head.pos)
              << " on chromosome " << head.chr << " is out of order (expected "
              << lastPos << " or above)" << std::endl;
    failedInput = true;
}

// A line the walk cannot take ends the run, like an out-of-order one.
void covheap::badLine(int fileNum, uint64l_t line, const std::string& what) {
    std::cerr << "\nerror in file " << fileNames[fileNum] << " line " << line << ": " << what
              << std::endl;
    failedInput = true;
}

void covheap::next(heapResult& currResult) {
    const int numFiles = getNumFiles();
    currResult.result.resize(static_cast<size_t>(numFiles));
    for (;;) {
        chromCount = 0;
        posCount = 0;
        int trueStatuses = 0;

        for (int fileNum = 0; fileNum < numFiles; ++fileNum) {
            covRegister& head = heapHead[fileNum];
            covRegister& entry = currResult.result[fileNum];
            // Not holder->good(): a last line without a newline leaves the
            // stream at end of data while its record still waits to be used.
            if (head.state != CRVALID || !fileHandlers[fileNum]->status) {
                entry.clear();
                continue;
            }
            if (!chromosomeChosen) chooseChromosome(head.chr);
            ++trueStatuses;
            if (!sameName(head.chr, lastChr)) {
                entry.clear();
                continue;
            }
            ++chromCount;
            if (head.pos != static_cast<uint64l_t>(lastPos)) {
                // Behind the walk it would never be used and the run would never end.
                if (signedPos(head.pos) < lastPos) {
                    outOfOrder(fileNum, head);
                    currResult.valid = false;
                    return;
                }
                entry.clear();
                continue;
            }
            ++posCount;
            useRecord(head, entry);
            head.state = CRJUSTCLOSED;  // used: what it holds now is stale
            getRegister(fileNum, head);
            if (failedInput) {
                currResult.valid = false;
                return;
            }
        }

        if (!sameName(currResult.chr, lastChr)) currResult.chr = lastChr;
        currResult.pos = lastPos;
        currResult.chrCount = chromCount;
        currResult.posCount = posCount;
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

// The entry usually held the same chromosome, and a coverage text of the
// same length, one step before.
void covheap::useRecord(covRegister& from, covRegister& to) {
    if (!sameName(to.chr, from.chr)) to.chr = from.chr;
    to.pos = from.pos;
    setText(to.cov, from.cov);
    to.state = from.state;
}
