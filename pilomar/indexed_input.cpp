#include "indexed_input.h"

#include "coverage_count.h"
#include "holder_creator.h"
#include "message_line.h"
#include "run_input.h"

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>
#include <htslib/kstring.h>
#include <htslib/tbx.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <istream>
#include <streambuf>
#include <string_view>

namespace {

bool isRegularFile(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A data line has exactly three tab-separated fields, as for the walk.
bool isDataLine(const kstring_t& line) {
    const char* tab1 = static_cast<const char*>(std::memchr(line.s, '\t', line.l));
    if (tab1 == nullptr) return false;
    const char* end = line.s + line.l;
    const char* tab2 = static_cast<const char*>(std::memchr(tab1 + 1, '\t', end - tab1 - 1));
    return tab2 != nullptr && std::memchr(tab2 + 1, '\t', end - tab2 - 1) == nullptr;
}

// A run line has exactly four tab-separated fields (run_input.h); the
// lines of tables have three.
bool isRunLine(const kstring_t& line) {
    size_t tabs = 0;
    for (const char* p = line.s; (p = static_cast<const char*>(std::memchr(p, '\t', line.s + line.l - p))); ++p)
        ++tabs;
    return tabs == 3;
}

// A line the run reader would judge, not pass over: a chromosome and a
// start at least. Such a line that is no run still stands where its start
// says, so that a region starting at it is given it and stops at it, as
// the same region read from the table's start does.
bool isRunReaderLine(const kstring_t& line) {
    const std::string_view text(line.s, line.l);
    return text.find('\t') != std::string_view::npos && !isRunHeader(text);
}

// The head both readers of records share: the next line isRecord takes,
// its chromosome looked up in the index's dictionary and its start read as
// the index builder read it (1-based unless the index says 0-based). A
// start that is no number counts as the chromosome's start, so the walk is
// given it and says what is wrong with it. Gives the tab behind the start,
// or the line's end where there is none.
template <class IsRecord>
int readRecordHead(BGZF* fp, tbx_t* tbx, kstring_t& line, IsRecord isRecord, int* tid, hts_pos_t* beg,
                   char** tab2) {
    for (;;) {
        const int got = bgzf_getline(fp, '\n', &line);
        if (got < 0) return got;
        if (!isRecord(line)) continue;
        char* const tab1 = static_cast<char*>(std::memchr(line.s, '\t', line.l));
        char* const lineEnd = line.s + line.l;
        *tab2 = static_cast<char*>(std::memchr(tab1 + 1, '\t', lineEnd - tab1 - 1));
        if (*tab2 == nullptr) *tab2 = lineEnd;  // a run reader's line of two fields
        *tab1 = '\0';  // the chromosome as the index's dictionary takes it
        *tid = tbx_name2id(tbx, line.s);
        *tab1 = '\t';
        std::uint64_t start = 0;
        const std::uint64_t base = (tbx->conf.preset & TBX_UCSC) ? 0 : 1;
        if (!readCount(std::string_view(tab1 + 1, static_cast<size_t>(*tab2 - tab1 - 1)), start) || start < base)
            start = base;
        *beg = static_cast<hts_pos_t>(std::min<std::uint64_t>(start - base, HTS_POS_MAX - 1));
        return got;
    }
}

// The iterator's reader of records. htslib's own stops at a line it
// cannot take apart, such as a comment between two chromosome blocks
// (which the index builder passes over); this one passes over every line
// that is no data line, as the walk does. A data line covers its position.
int readDataRecord(BGZF* fp, void* data, void* record, int* tid, hts_pos_t* beg, hts_pos_t* end) {
    char* tab2 = nullptr;
    const int got = readRecordHead(fp, static_cast<tbx_t*>(data), *static_cast<kstring_t*>(record),
                                   isDataLine, tid, beg, &tab2);
    if (got >= 0) *end = *beg + 1;
    return got;
}

// readDataRecord for runs: a run covers its start to its end, the end read
// as the index builder read it. An end that is none or not after the start
// counts as one position, so the walk is given the run and says what is
// wrong with it; so does a line of another count of fields.
int readRunRecord(BGZF* fp, void* data, void* record, int* tid, hts_pos_t* beg, hts_pos_t* end) {
    kstring_t& line = *static_cast<kstring_t*>(record);
    char* tab2 = nullptr;
    const int got = readRecordHead(fp, static_cast<tbx_t*>(data), line, isRunReaderLine, tid, beg, &tab2);
    if (got < 0) return got;
    char* const lineEnd = line.s + line.l;
    std::uint64_t stop = 0;
    bool stopRead = false;
    if (tab2 < lineEnd) {
        char* tab3 = static_cast<char*>(std::memchr(tab2 + 1, '\t', lineEnd - tab2 - 1));
        if (tab3 == nullptr) tab3 = lineEnd;
        stopRead = readCount(std::string_view(tab2 + 1, static_cast<size_t>(tab3 - tab2 - 1)), stop);
    }
    *end = stopRead && stop > static_cast<std::uint64_t>(*beg)
               ? static_cast<hts_pos_t>(std::min<std::uint64_t>(stop, HTS_POS_MAX))
               : *beg + 1;
    return got;
}

// The text of one region: the first line the index finds, then the
// table's bytes from right behind that line on; nothing without an
// iterator (a chromosome the index lacks). A read error gives the owner
// badbit, as a failed read of a gzip stream does.
class regionBuffer : public std::streambuf {
public:
    // With a pool, the buffer owns fp, a handle of its own for the
    // region, and hands it to the pool when the walk is to read it.
    // span: the compressed bytes the index gives the region's lines.
    regionBuffer(BGZF* fp, tbx_t* tbx, hts_itr_t* itr, hts_tpool* pool, int queue, std::uint64_t span)
        : fp(fp), tbx(tbx), itr(itr), ended(itr == nullptr), pool(pool), queue(queue), span(span) {}
    ~regionBuffer() override {
        hts_itr_destroy(itr);
        ks_free(&first);
        if (pool != nullptr) bgzf_close(fp);
    }
    regionBuffer(const regionBuffer&) = delete;
    regionBuffer& operator=(const regionBuffer&) = delete;

    void reportTo(std::ios* stream) { owner = stream; }

    int underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (ended) return traits_type::eof();
        if (itr != nullptr) return firstLine();
        const ssize_t got = bgzf_read(fp, block, sizeof block);
        if (got <= 0) return end(got < 0);
        setg(block, block, block + got);
        return traits_type::to_int_type(block[0]);
    }

    // Not before the iterator's seek, nor for a region walked in parts,
    // whose readers are their own: the handle would decode up to queue
    // blocks for nothing, on a thread of its own.
    void decodeAhead() {
        wanted = true;
        if (itr == nullptr && !ended) startDecoding();
    }

private:
    // Decoded ahead from here on, and never sought again: htslib's reading
    // thread, once it has met a damaged block, would leave a seek waiting
    // for ever. A handle htslib refuses threads for is read on as it is,
    // on this thread. So is a region shorter than the blocks the handle
    // would decode ahead: its thread, its buffers and the blocks past the
    // region's end cost more than the decoding they take off this thread.
    void startDecoding() {
        if (pool != nullptr && !decoding && span >= static_cast<std::uint64_t>(queue) * maxBlock)
            bgzf_thread_pool(fp, pool, queue);
        decoding = true;
    }
    int firstLine() {
        const int got = hts_itr_next(fp, itr, &first, tbx);
        hts_itr_destroy(itr);
        itr = nullptr;
        if (got < 0) return end(got < -1);
        if (wanted) startDecoding();
        kputc('\n', &first);
        setg(first.s, first.s, first.s + first.l);
        return traits_type::to_int_type(first.s[0]);
    }
    int end(bool failed) {
        ended = true;
        if (failed) owner->setstate(std::ios::badbit);
        return traits_type::eof();
    }

    BGZF* fp;
    tbx_t* tbx;
    hts_itr_t* itr;  // until the first line is read
    bool ended;
    kstring_t first = {0, 0, nullptr};
    hts_tpool* pool;
    int queue;
    std::uint64_t span;
    static constexpr std::uint64_t maxBlock = 1 << 16;  // a BGZF block's bytes at most
    bool wanted = false;    // decodeAhead was called
    bool decoding = false;  // and the handle has been given the pool, if it takes it
    std::ios* owner = nullptr;
    // A small block: the reader asks for 16 KiB at a time, and bgzf_read
    // fills what it is asked for, so this bounds the reading past the
    // region's end to a few blocks of text.
    char block[1 << 14];
};

// The states an input holder reports, over the region's text; made opened.
class regionHolderImpl : public FileHolder {
public:
    regionHolderImpl(const std::string& fileName, BGZF* fp, tbx_t* tbx, hts_itr_t* itr,
                     hts_tpool* pool, int queue, std::uint64_t span)
        : fileName(fileName), buffer(fp, tbx, itr, pool, queue, span), stream(&buffer), reader(stream) {
        buffer.reportTo(&stream);
        status = true;
    }

    std::string getFileName() override { return fileName; }
    bool good() override { return reader.state() == std::ios::goodbit; }
    bool eof() override { return (reader.state() & std::ios::eofbit) != 0; }
    bool bad() override { return (reader.state() & std::ios::badbit) != 0; }
    uint64l_t lineNumber() override { return reader.lineCount(); }
    bool lineTooLong() override { return reader.fault() == lineReader::lineTooLong; }
    lineReader* lineSource() override { return &reader; }
    void decodeAhead() override { buffer.decodeAhead(); }
    bool getFields(std::string_view (&fields)[3]) override {
        return status && good() && reader.nextFields(fields);
    }

private:
    std::string fileName;
    regionBuffer buffer;
    std::istream stream;
    lineReader reader;
};

}  // namespace

indexedInput::~indexedInput() {
    if (tbx != nullptr) tbx_destroy(tbx);
    if (fp != nullptr) bgzf_close(fp);
    ks_free(&line);
}

bool indexedInput::find(const std::string& fileName) {
    if (!isGzipName(fileName) || !isRegularFile(fileName)) return false;
    for (const char* suffix : {".tbi", ".csi"}) {
        if (!isRegularFile(fileName + suffix)) continue;
        // One line of ours says what is wrong, with the index or a read later;
        // htslib must not add its own. Set before any thread of the output runs.
        hts_set_log_level(HTS_LOG_OFF);
        fp = bgzf_open(fileName.c_str(), "r");
        // bgzf_compression: 2 is BGZF, 1 plain gzip. The table stays open
        // for open() and the regions' reads.
        if (fp == nullptr || bgzf_compression(fp) != 2) {
            if (fp != nullptr) bgzf_close(fp);
            fp = nullptr;
            return false;
        }
        file = fileName;
        index = fileName + suffix;
        return true;
    }
    return false;
}

bool indexedInput::open(bool runInput) {
    runs = runInput;
    // The messages of a plain open; find has opened the table already.
    writeLine(std::cerr, "opening in file ", file);
    writeLine(std::cerr, "successfully opened in file ", file);
    tbx = tbx_index_load3(file.c_str(), index.c_str(), 0);
    if (tbx == nullptr) {
        std::cerr << "error reading index file " << index << std::endl;
        return false;
    }
    // A BED index, say, takes its positions from two columns.
    const tbx_conf_t& conf = tbx->conf;
    if (runs ? !runIndexColumns(conf.sc, conf.bc, conf.ec)
             : conf.sc != 1 || conf.bc != 2 || (conf.ec != 0 && conf.ec != 2)) {
        std::cerr << "error in index file " << index << ": it does not index the chromosome in column 1 and "
                  << (runs ? runIndexText : "the position in column 2") << std::endl;
        return false;
    }
    // tabix -S N: the index was made without the table's first N lines,
    // which a region read through it would never see.
    if (conf.line_skip != 0) {
        std::cerr << "error in index file " << index << ": it leaves out the first "
                  << conf.line_skip << " lines of " << file << std::endl;
        return false;
    }
    // A table without BGZF's end-of-file block is cut short: it is read
    // as far as it goes, and its read error tells; only a whole table is
    // held to the offsets its index names.
    whole = bgzf_check_EOF(fp) == 1;
    struct stat sized;
    if (stat(file.c_str(), &sized) == 0) tableBytes = static_cast<std::uint64_t>(sized.st_size);
    struct stat table, indexFile;
    if (stat(file.c_str(), &table) == 0 && stat(index.c_str(), &indexFile) == 0 &&
        indexFile.st_mtime < table.st_mtime)
        std::cerr << "warning: index file " << index << " is older than in file " << file
                  << std::endl;
    return true;
}

void indexedInput::decodeOn(hts_tpool* threads, int blocks) {
    pool = threads;
    queue = blocks;
    // Each region opens a handle of its own: one descriptor at a time.
    bgzf_close(fp);
    fp = nullptr;
}

FileHolder* indexedInput::regionHolder(const region& r) {
    BGZF* in = fp;
    if (pool != nullptr) {
        in = bgzf_open(file.c_str(), "r");
        if (in == nullptr) {
            std::cerr << "error opening in file " << file << std::endl;
            return nullptr;
        }
    }
    FileHolder* holder = regionHolder(r, in);
    if (holder == nullptr && pool != nullptr) bgzf_close(in);
    return holder;
}

// The compressed bytes of the chunks an iterator reads: from the first
// block that may hold its lines to the end of the last.
static std::uint64_t compressedSpan(const hts_itr_t* itr) {
    if (itr == nullptr || itr->n_off <= 0) return 0;
    return (itr->off[itr->n_off - 1].v >> 16) - (itr->off[0].u >> 16);
}

FileHolder* indexedInput::regionHolder(const region& r, BGZF* in) {
    const int tid = tbx_name2id(tbx, r.chr.c_str());
    hts_itr_t* itr = nullptr;
    std::uint64_t span = 0;
    if (tid >= 0) {
        itr = queryFrom(r, tid);
        if (itr == nullptr) {
            std::cerr << "error reading index file " << index << " for region " << r.text
                      << std::endl;
            return nullptr;
        }
        const fit found = whole ? fitsTable(in, itr, r.chr) : fits;
        if (found != fits) {
            hts_itr_destroy(itr);
            if (found == unreadable)
                std::cerr << "error reading in file " << file << std::endl;
            else
                std::cerr << "error in index file " << index << ": it does not fit " << file << std::endl;
            return nullptr;
        }
        // The iterator reads on to the chromosome's end; a region that ends
        // before it spans the chunks of its own lines, asked for with
        // threads only (the query costs a little).
        span = compressedSpan(itr);
        if (pool != nullptr && r.end < HTS_POS_MAX) {
            hts_itr_t* own = queryFrom(r, tid, static_cast<hts_pos_t>(r.end));
            if (own != nullptr) span = compressedSpan(own);
            hts_itr_destroy(own);
        }
    }
    return new regionHolderImpl(file, in, tbx, itr, pool, queue, span);
}

// The iterator of chromosome tid's lines from r's start on, to end. The index
// counts from 0: its first line is the first one that
// `tabix IN CHR:START-END` prints, where line numbers start.
hts_itr_t* indexedInput::queryFrom(const region& r, int tid, hts_pos_t end) const {
    const hts_pos_t begin = r.start > 0 ? r.start - 1 : 0;
    return hts_itr_query(tbx->idx, tid, begin, end, runs ? readRunRecord : readDataRecord);
}

indexedInput::start indexedInput::regionStart(const region& r, std::string& first, std::uint64_t& after,
                                              std::uint64_t& reach) const {
    const int tid = tbx_name2id(tbx, r.chr.c_str());
    if (tid < 0) return none;
    BGZF* in = bgzf_open(file.c_str(), "r");
    if (in == nullptr) return unknown;
    hts_itr_t* itr = queryFrom(r, tid);
    kstring_t text = {0, 0, nullptr};
    start result = unknown;
    if (itr != nullptr) {
        const int got = hts_itr_next(in, itr, &text, tbx);
        if (got >= 0) {
            first.assign(text.s, text.l);
            after = reach = static_cast<std::uint64_t>(bgzf_tell(in));
            result = found;
            // The chunks of r's lines end at the last of them. A region to
            // the chromosome's end has the chunks of the query above: a
            // query to the end costs much (every bin of the index's range).
            const bool toEnd = r.end >= HTS_POS_MAX;
            hts_itr_t* span = toEnd ? itr : queryFrom(r, tid, static_cast<hts_pos_t>(r.end));
            for (int i = 0; span != nullptr && i < span->n_off; ++i)
                reach = std::max<std::uint64_t>(reach, span->off[i].v);
            if (!toEnd) hts_itr_destroy(span);
        } else if (got == -1) {
            result = none;
        }
    }
    hts_itr_destroy(itr);
    ks_free(&text);
    bgzf_close(in);
    return result;
}

// The index names where the chromosome's lines start (the least start of
// the chunks it gives) and end (their greatest end): a line of the
// chromosome must start at the one, and at the other the chromosome's
// block must be over. An index made for another table names offsets in
// this one that lie beyond its end, inside a line, or on other lines.
indexedInput::fit indexedInput::fitsTable(BGZF* in, const hts_itr_t* itr, const std::string& chr) {
    if (itr->n_off == 0) {
        // Nothing at or after the region's start: the whole chromosome's
        // offsets are held to the table then.
        if (itr->beg == 0) return fits;
        hts_itr_t* all = hts_itr_query(tbx->idx, itr->tid, 0, HTS_POS_MAX, runs ? readRunRecord : readDataRecord);
        const fit found = all != nullptr ? fitsTable(in, all, chr) : doesNotFit;
        hts_itr_destroy(all);
        return found;
    }
    std::uint64_t first = itr->off[0].u, last = itr->off[0].v;
    for (int i = 1; i < itr->n_off; ++i) {
        first = std::min<std::uint64_t>(first, itr->off[i].u);
        last = std::max<std::uint64_t>(last, itr->off[i].v);
    }
    const fit start = dataLineAt(in, first, chr, true);
    return start != fits ? start : dataLineAt(in, last, chr, false);
}

// Whether a line starts at the virtual offset at, and the first data line
// from there lies on chr (on) or not, or there is none (!on). The byte
// before a line is a line feed; one at a block's start is not looked at,
// as the block before it would have to be found. A block within the table
// that cannot be read is the table's fault, not the index's.
indexedInput::fit indexedInput::dataLineAt(BGZF* in, std::uint64_t at, const std::string& chr,
                                           bool on) {
    const std::uint64_t withinBlock = at & 0xffff;
    if (bgzf_seek(in, static_cast<std::int64_t>(withinBlock > 0 ? at - 1 : at), SEEK_SET) < 0)
        return (at >> 16) < tableBytes ? unreadable : doesNotFit;
    if (withinBlock > 0) {
        const int before = bgzf_getc(in);
        if (before < -1) return unreadable;
        if (before != '\n') return doesNotFit;
    }
    for (;;) {
        const int got = bgzf_getline(in, '\n', &line);
        if (got < -1) return unreadable;
        if (got == -1) return on ? doesNotFit : fits;  // the end of the table
        if (!(runs ? isRunLine(line) : isDataLine(line))) continue;
        const std::string_view name(line.s, std::strcspn(line.s, "\t"));
        return (name == chr) == on ? fits : doesNotFit;
    }
}
