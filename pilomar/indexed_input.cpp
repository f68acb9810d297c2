#include "indexed_input.h"

#include "holder_creator.h"
#include "run_input.h"

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>
#include <htslib/kstring.h>
#include <htslib/tbx.h>
#include <sys/stat.h>

#include <iostream>
#include <istream>
#include <streambuf>

namespace {

bool isRegularFile(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The text of one region: the first line the index finds, then the
// table's bytes from right behind that line on; nothing without an
// iterator (a chromosome the index lacks). A read error gives the owner
// badbit, as a failed read of a gzip stream does.
class regionBuffer : public std::streambuf {
public:
    regionBuffer(BGZF* fp, tbx_t* tbx, hts_itr_t* itr)
        : fp(fp), tbx(tbx), itr(itr), ended(itr == nullptr) {}
    ~regionBuffer() override {
        hts_itr_destroy(itr);
        ks_free(&first);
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

private:
    int firstLine() {
        const int got = hts_itr_next(fp, itr, &first, tbx);
        hts_itr_destroy(itr);
        itr = nullptr;
        if (got < 0) return end(got < -1);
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
    std::ios* owner = nullptr;
    // A small block: the reader asks for 16 KiB at a time, and bgzf_read
    // fills what it is asked for, so this bounds the reading past the
    // region's end to a few blocks of text.
    char block[1 << 14];
};

// The states an input holder reports, over the region's text; made opened.
class regionHolderImpl : public FileHolder {
public:
    regionHolderImpl(const std::string& fileName, BGZF* fp, tbx_t* tbx, hts_itr_t* itr)
        : fileName(fileName), buffer(fp, tbx, itr), stream(&buffer), reader(stream) {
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

bool indexedInput::open(bool runs) {
    // The messages of a plain open; find has opened the table already.
    std::cerr << "opening in file " << file << std::endl;
    std::cerr << "successfully opened in file " << file << std::endl;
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
    struct stat table, indexFile;
    if (stat(file.c_str(), &table) == 0 && stat(index.c_str(), &indexFile) == 0 &&
        indexFile.st_mtime < table.st_mtime)
        std::cerr << "warning: index file " << index << " is older than in file " << file
                  << std::endl;
    return true;
}

FileHolder* indexedInput::regionHolder(const region& r) {
    const int tid = tbx_name2id(tbx, r.chr.c_str());
    hts_itr_t* itr = nullptr;
    if (tid >= 0) {
        // The index counts from 0: its first line is the first one that
        // `tabix IN CHR:START-END` prints, where line numbers start.
        const hts_pos_t begin = r.start > 0 ? r.start - 1 : 0;
        itr = tbx_itr_queryi(tbx, tid, begin, HTS_POS_MAX);
        if (itr == nullptr) {
            std::cerr << "error reading index file " << index << " for region " << r.text
                      << std::endl;
            return nullptr;
        }
    }
    return new regionHolderImpl(file, fp, tbx, itr);
}
