#include "table_writer.h"

#include <charconv>
#include <iostream>

tableWriter::tableWriter(FileHolder* outFileHandle, int numFiles)
    : outFileHandle(outFileHandle), numFiles(numFiles) {
    t1 = t2 = t3 = std::time(nullptr);
}

void tableWriter::write(const heapResult& val) {
    const std::int64_t posPer = val.pos / 10000;
    if (val.chr != lastChr) changeChromosome(val);
    if (posPer != lastPos) markProgress(val, posPer);
    writePositionLine(val);
}

void tableWriter::changeChromosome(const heapResult& val) {
    lastChr = val.chr;
    lastPos = 0;
    enterPos = 0;
    const std::time_t tc = std::time(nullptr);
    const std::time_t td = tc - t2;
    t2 = std::time(nullptr);
    // The name is left open: the next message on standard error continues it.
    std::cerr << " previous " << td << "s total " << tc - t1 << "s" << std::endl << val.chr << " ";
    outFileHandle->write(val.chr + "\n");
}

void tableWriter::markProgress(const heapResult& val, std::int64_t posPer) {
    std::cout << " " << val.pos;
    ++enterPos;
    if (enterPos % 10 == 0) {
        const std::time_t tc = std::time(nullptr);
        const std::time_t td = tc - t3;
        t3 = std::time(nullptr);
        std::cout << " " << td << "s" << std::endl << val.chr << " ";
    }
    lastPos = posPer;
}

void tableWriter::writePositionLine(const heapResult& val) {
    static const std::string newline("\n");
    char digits[24];
    cov.assign(digits, std::to_chars(digits, digits + sizeof digits, val.pos).ptr);
    outFileHandle->write(cov);
    for (int fileNum = 0; fileNum < numFiles; ++fileNum) {
        const std::string& text = val.result[fileNum].cov;
        cov.assign(1, '\t');
        if (text.empty())
            cov += '0';
        else
            cov += text;
        outFileHandle->write(cov);
    }
    outFileHandle->write(newline);
}
