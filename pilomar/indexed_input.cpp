#include "indexed_input.h"

#include "holder_creator.h"

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>
#include <htslib/kstring.h>
#include <htslib/tbx.h>
#include <sys/stat.h>

#include <iostream>
#include <istream>
#include <streambuf>

namespace {

bool isRegularFile(const std::string& name, struct stat& st) {
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The text of one region: the first line the index finds, then the
// table's bytes from right behind that line on; nothing without an
// iterator (a chromosome the index lacks). A read error gives the owner
// badbit, as a failed read of a gzip stream does.
class regionBuffer : public std::streambuf {
public:
    regionBuffer(BGZF* fp, tbx_t* tbx, hts_itr_t* itr) : fp(fp), tbx(tbx), itr(itr), ended(itr == nullptr) {}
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
    char block[1 << 16];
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

bool indexedInput::findIndex(const std::string& fileName, std::string& indexName) {
    struct stat st;
    if (!isGzipName(fileName) || !isRegularFile(fileName, st)) return false;
    for (const char* suffix : {".tbi", ".csi"}) {
        if (!isRegularFile(fileName + suffix, st)) continue;
        BGZF* probe = bgzf_open(fileName.c_str(), "r");
        // bgzf_compression: 2 is BGZF, 1 plain gzip.
        const bool blocked = probe != nullptr && bgzf_compression(probe) == 2;
        if (probe != nullptr) bgzf_close(probe);
        if (!blocked) return false;
        indexName = fileName + suffix;
        return true;
    }
    return false;
}

bool indexedInput::open(const std::string& fileName, const std::string& indexName) {
    file = fileName;
    index = indexName;
    std::cerr << "opening in file " << file << std::endl;
    fp = bgzf_open(file.c_str(), "r");
    if (fp == nullptr) {
        std::cerr << "error opening in file " << file << std::endl;
        return false;
    }
    std::cerr << "successfully opened in file " << file << std::endl;
    // One line of ours says what is wrong; htslib's own would come beside it.
    const htsLogLevel level = hts_get_log_level();
    hts_set_log_level(HTS_LOG_OFF);
    tbx = tbx_index_load3(file.c_str(), index.c_str(), 0);
    hts_set_log_level(level);
    // Positions must be the second column of each line, the chromosome the first.
    if (tbx == nullptr || tbx->conf.sc != 1 || tbx->conf.bc != 2) {
        std::cerr << "error reading index file " << index << std::endl;
        return false;
    }
    struct stat table, indexFile;
    if (stat(file.c_str(), &table) == 0 && stat(index.c_str(), &indexFile) == 0 &&
        indexFile.st_mtime < table.st_mtime)
        std::cerr << "warning: index file " << index << " is older than in file " << file << std::endl;
    return true;
}

FileHolder* indexedInput::regionHolder(const region& r) {
    const int tid = tbx_name2id(tbx, r.chr.c_str());
    hts_itr_t* itr = nullptr;
    if (tid >= 0) {
        // From one before the start: the index is 0-based inside, and a
        // line too early is passed over by the walk, a line missed lost.
        const hts_pos_t begin = r.start > 1 ? r.start - 2 : 0;
        itr = tbx_itr_queryi(tbx, tid, begin, HTS_POS_MAX);
        if (itr == nullptr) {
            std::cerr << "error reading index file " << index << " for region " << r.text << std::endl;
            return nullptr;
        }
    }
    return new regionHolderImpl(file, fp, tbx, itr);
}
