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
    ++numOpenFiles;
    covRegister firstRegister;
    getRegister(filePos[fileName], firstRegister);
    heapHead.push_back(firstRegister);
}

void covheap::getRegister(int fileNum, covRegister& currRegister) {
    FileHolder* holder = fileHandlers[fileNum];
    while (holder->good() && holder->status) {
        holder->getLine(tokens);
        if (tokens.size() == 3) {
            // The fields are read afresh by the next getLine: take them.
            currRegister.chr.swap(tokens[0]);
            currRegister.pos = static_cast<uint64l_t>(static_cast<std::int64_t>(ston<int>(tokens[1])));
            currRegister.cov.swap(tokens[2]);
            currRegister.state = CRVALID;
            return;
        }
    }
    closeInput(fileNum, currRegister);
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
    std::cerr << std::endl << "STARTING CHROMOSOME " << chr << std::endl;
}

void covheap::outOfOrder(int fileNum, const covRegister& head) {
    std::cerr << "error in file " << fileNames[fileNum] << " line "
              << fileHandlers[fileNum]->lineNumber() << ": position " << signedPos(head.pos)
              << " on chromosome " << head.chr << " is out of order (expected "
              << lastPos << " or above)" << std::endl;
    failedInput = true;
}

void covheap::next(heapResult& currResult) {
    const int numFiles = getNumFiles();
    for (;;) {
        currResult.result.resize(static_cast<size_t>(numFiles));
        for (covRegister& entry : currResult.result) entry.clear();
        chromCount = 0;
        posCount = 0;
        int trueStatuses = 0;

        for (int fileNum = 0; fileNum < numFiles; ++fileNum) {
            covRegister& head = heapHead[fileNum];
            // Not holder->good(): a last line without a newline leaves the
            // stream at end of data while its record still waits to be used.
            if (head.state != CRVALID || !fileHandlers[fileNum]->status) continue;
            if (lastChr.empty()) chooseChromosome(head.chr);
            ++trueStatuses;
            if (head.chr != lastChr) continue;
            ++chromCount;
            if (head.pos != static_cast<uint64l_t>(lastPos)) {
                // Behind the walk it would never be used and the run would never end.
                if (signedPos(head.pos) < lastPos) {
                    outOfOrder(fileNum, head);
                    currResult.valid = false;
                    return;
                }
                continue;
            }
            ++posCount;
            currResult.result[fileNum] = head;
            head.state = CRJUSTCLOSED;  // used: what it holds now is stale
            getRegister(fileNum, head);
            if (failedInput) {
                currResult.valid = false;
                return;
            }
        }

        currResult.chr = lastChr;
        currResult.pos = lastPos;
        currResult.chrCount = chromCount;
        currResult.posCount = posCount;
        currResult.valid = trueStatuses > 0;
        ++lastPos;
        if (chromCount == 0 && trueStatuses != 0) {
            lastPos = 0;
            lastChr.clear();
            continue;
        }
        return;
    }
}
