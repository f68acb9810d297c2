/*
 * Turns walk results into table text. Each result is compared with the last one's chromosome and
 * position block, then its line goes piece by piece into one fixed block, which is handed to the
 * holder when a piece no longer fits. A failure of the holder sets a flag that stays set, and text
 * after it is dropped. The last lines leave only through finish, so it must follow the last write.
 */
#include "table_writer.h"

#include <charconv>
#include <cstring>
#include <iostream>

tableWriter::tableWriter(FileHolder* outFileHandle, int numFiles, coverageSummary* summary)
    : outFileHandle(outFileHandle), numFiles(numFiles), summary(summary) {
    if (summary) {
        columns.resize(summary->maxColumnsLength());
        put(summary->header());
    }
}

bool tableWriter::write(const heapResult& val) {
    const std::int64_t posPer = val.pos / 10000;
    if (!started || !sameName(val.chr, lastChr)) changeChromosome(val);
    // Must come after changeChromosome, which resets lastPos to 0: positions up to 9999 give
    // posPer 0 and no marker. A jump from 9999 to 35000 gives one marker, not three.
    if (posPer != lastPos && !silent) markProgress(val, posPer);
    if (summary)
        writeSummaryLine(val);
    else
        writePositionLine(val);
    return !failed;
}

bool tableWriter::finish() {
    flushBlock();
    return !failed;
}

void tableWriter::changeChromosome(const heapResult& val) {
    started = true;
    lastChr = val.chr;
    lastPos = 0;
    enterPos = 0;
    clock.chromosomeStarts(val.chr, !silent);
    if (summary) return;  // every summary line names its chromosome
    put(val.chr);
    put("\n");
}

void tableWriter::markProgress(const heapResult& val, std::int64_t posPer) {
    std::cout << " " << val.pos;
    ++enterPos;
    if (enterPos % 10 == 0) clock.reportAt(val.chr);
    lastPos = posPer;
}

void tableWriter::writePositionLine(const heapResult& val) {
    put(position.of(val.pos));
    for (int fileNum = 0; fileNum < numFiles; ++fileNum) {
        const std::string& text = val.result[fileNum].cov;
        putColumn(text.empty() ? std::string_view("0", 1) : std::string_view(text));
    }
    put("\n");
}

void tableWriter::writeSummaryLine(const heapResult& val) {
    put(val.chr);
    putColumn(position.of(val.pos));
    // The constructor sized columns to the summary's longest text; only the part up to the
    // returned end is put.
    char* const start = &columns[0];
    put(std::string_view(start, static_cast<size_t>(summary->writeColumns(val.counts, start) - start)));
    put("\n");
}

void progressClocks::chromosomeStarts(std::string_view chr, bool tell) {
    const std::time_t tc = std::time(nullptr);
    const std::time_t td = tc - chromosome;
    chromosome = std::time(nullptr);
    if (tell) std::cerr << " previous " << td << "s total " << tc - run << "s" << std::endl << chr << " ";
}

void progressClocks::reportAt(std::string_view chr) {
    const std::time_t tc = std::time(nullptr);
    const std::time_t td = tc - report;
    report = std::time(nullptr);
    std::cout << " " << td << "s" << std::endl << chr << " ";
}

void positionText::set(std::int64_t pos) {
    // Converted at the front first, as the length is unknown until then; countUp needs the digits
    // right-aligned.
    char text[sizeof digits];
    length = static_cast<size_t>(std::to_chars(text, text + sizeof text, pos).ptr - text);
    std::memcpy(digits + sizeof digits - length, text, length);
}

// A piece that does not fit: the block goes out first, and a piece larger
// than a whole block goes to the holder by itself.
void tableWriter::putLarge(std::string_view text) {
    // Leaves used at 0, so the put below fits and cannot come back here.
    flushBlock();
    if (text.size() <= blockSize) {
        put(text);
        return;
    }
    if (!failed) outFileHandle->write(text);
    failed = failed || outFileHandle->bad();
}

void tableWriter::flushBlock() {
    if (used > 0 && !failed) outFileHandle->write(std::string_view(block, used));
    // Reset after a failure too, so later pieces still find room.
    used = 0;
    failed = failed || outFileHandle->bad();
}
