// indexedInput: a BGZF table read by region through its index, a .tbi or
// .csi file beside it, with htslib.
//
// The index finds the first line of the region's chromosome at or after
// the region's start; from there the table is read on as it stands, block
// by block, into a lineReader, the same reader every other input has. The
// walk stops at the region's end, so what is read is the region's blocks
// and the little that the reader holds ahead.
#ifndef PILOMAR_INDEXED_INPUT_H
#define PILOMAR_INDEXED_INPUT_H

#include "file_holder.h"
#include "region.h"

#include <string>

struct BGZF;
struct tbx_t;

class indexedInput {
public:
    indexedInput() = default;
    ~indexedInput();
    indexedInput(const indexedInput&) = delete;
    indexedInput& operator=(const indexedInput&) = delete;

    // Opens fileName, without a message, when it is a gzip-named BGZF
    // table with an index beside it, IN.tbi or else IN.csi; false for any
    // other input.
    bool find(const std::string& fileName);

    // Loads the index of the table found, with the messages a plain open
    // writes; false after the one error line. A stale index is used, with
    // a warning. The index of runs (a BED) has their ends in column 3.
    bool open(bool runs = false);

    // A holder, opened, whose lines start at the first line of r's
    // chromosome at or after r's start; it reads through this input, which
    // must outlive it. Null after the error line when the query fails.
    FileHolder* regionHolder(const region& r);

private:
    std::string file;
    std::string index;
    BGZF* fp = nullptr;
    tbx_t* tbx = nullptr;
};

#endif
