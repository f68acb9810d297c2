// tableWriter: the per-result step of the merge.
//
// For each valid step of the walk it writes a chromosome line when the
// chromosome changes and one position line, piece by piece, through the
// output holder; it times chromosomes on standard error and prints a
// progress marker every 10000 positions, with a report every tenth.
#ifndef PILOMAR_TABLE_WRITER_H
#define PILOMAR_TABLE_WRITER_H

#include "covheap.h"
#include "file_holder.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class tableWriter {
public:
    // Starts the clocks; the writer does not own the holder.
    tableWriter(FileHolder* outFileHandle, int numFiles);
    void write(const heapResult& val);

private:
    void changeChromosome(const heapResult& val);
    void markProgress(const heapResult& val, std::int64_t posPer);
    void writePositionLine(const heapResult& val);

    FileHolder* outFileHandle;
    int numFiles;
    std::string lastChr;
    bool started = false;  // the first result always starts a chromosome
    std::int64_t lastPos = 0;  // position block of the last marker
    int enterPos = 0;          // markers so far on this chromosome
    std::time_t t1, t2, t3;
    std::vector<char> piece;  // scratch for one column: a tab and the text
};

#endif
