// indexedInput: a BGZF table read by region through its index, a .tbi or
// .csi file beside it, with htslib.
//
// The index finds the first line of the region's chromosome at or after
// the region's start; from there the table is read on as it stands, block
// by block, into a lineReader, the same reader every other input has. The
// walk stops at the region's end, so what is read is the region's blocks
// and the little that the reader holds ahead. With decoding threads, htslib
// decodes the blocks ahead on a pool shared by all indexed inputs, once the
// walk is to read a region long enough for it (FileHolder::decodeAhead);
// the bytes read are the same.
#ifndef PILOMAR_INDEXED_INPUT_H
#define PILOMAR_INDEXED_INPUT_H

#include "file_holder.h"
#include "region.h"

#include <htslib/hts.h>
#include <htslib/kstring.h>
#include <htslib/thread_pool.h>

#include <cstdint>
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

    // After open: from now on each region's blocks may be decoded ahead on
    // threads (which must outlive this input and its holders), at most
    // blocks of them at a time, through a handle of the region's own.
    void decodeOn(hts_tpool* threads, int blocks);

    // A holder, opened, whose lines start at the first line of r's
    // chromosome at or after r's start; it reads through this input, which
    // must outlive it. Null after the error line when the query fails, or
    // when the offsets the index names for r do not fit the table.
    FileHolder* regionHolder(const region& r);

    // Where the holder of r would start, found on a handle of its own, so
    // that it may run beside the holders: the first line, as the index's
    // iterator gives it, the virtual offset of the table's text right
    // behind that line, and where the index says r's lines end (a virtual
    // offset, at least after). none when r holds no line of this table.
    enum start { found, none, unknown };
    start regionStart(const region& r, std::string& first, std::uint64_t& after, std::uint64_t& reach) const;
    const std::string& fileName() const { return file; }

private:
    enum fit { fits, doesNotFit, unreadable };
    FileHolder* regionHolder(const region& r, BGZF* in);
    hts_itr_t* queryFrom(const region& r, int tid, hts_pos_t end = HTS_POS_MAX) const;
    fit fitsTable(BGZF* in, const hts_itr_t* itr, const std::string& chr);
    fit dataLineAt(BGZF* in, std::uint64_t at, const std::string& chr, bool on);

    std::string file;
    std::string index;
    BGZF* fp = nullptr;
    tbx_t* tbx = nullptr;
    bool whole = false;  // the table ends in BGZF's end-of-file block
    bool runs = false;   // a run input's (open)
    std::uint64_t tableBytes = 0;
    hts_tpool* pool = nullptr;  // decoding threads, when asked for
    int queue = 0;
    kstring_t line = {0, 0, nullptr};
};

#endif
