// iprefetchstream: a gzip file read as a standard input stream, decoded
// ahead on a decodePool.
//
// The get area is the decoded block itself, so a read takes whole blocks
// straight from the pool's threads without a copy into a buffer of its
// own, and lend() hands the block to a reader that reads in it. Failures
// show as in igzstream: a failed open or close sets badbit, and so does a
// read that ends in a fault, after every byte decoded before it; a fault
// is never mistaken for the end of the data.
#ifndef GZIO_PREFETCH_STREAM_H
#define GZIO_PREFETCH_STREAM_H

#include "decode_pool.h"
#include "gzip_reader.h"

#include <istream>
#include <streambuf>

class prefetchstreambuf : public std::streambuf {
public:
    explicit prefetchstreambuf(decodePool& pool) : reader(pool) {}
    ~prefetchstreambuf() override { close(); }
    prefetchstreambuf(const prefetchstreambuf&) = delete;
    prefetchstreambuf& operator=(const prefetchstreambuf&) = delete;

    bool is_open() const { return reader.is_open(); }
    // Reading only: a mode without in, or with out, app or ate, is refused.
    prefetchstreambuf* open(const char* name, int open_mode);
    prefetchstreambuf* close();

    // As gzstreambuf's: a refill found the input cut short, damaged or
    // unreadable, or zlib short of memory, and which of these.
    bool read_failed() const { return readFailed; }
    gzipReader::readFault read_fault() { return reader.fault(); }
    otherCompressor other_compressor() { return reader.compressor(); }
    int descriptor() const { return reader.descriptor(); }
    void report_to(std::ios* stream) { owner = stream; }
    // The text not yet read, without a copy, and taken as read: the rest of
    // the current block, else the next block. Its bytes, and padding bytes
    // behind them, are the caller's to read and write until the next call
    // that reads or closes. 0 at the end of the text, where a fault shows
    // as after an underflow.
    static const size_t padding = prefetchReader::blockPadding;
    size_t lend(char*& text);

protected:
    int underflow() override;

private:
    prefetchReader reader;
    bool readFailed = false;
    std::ios* owner = nullptr;
};

class iprefetchstream : public std::istream {
public:
    explicit iprefetchstream(decodePool& pool) : std::istream(nullptr), buf(pool) {
        init(&buf);
        buf.report_to(this);
    }
    ~iprefetchstream() override { buf.close(); }

    void open(const char* name, int open_mode = std::ios::in) {
        if (!buf.open(name, open_mode)) setstate(std::ios::badbit);
    }
    void close() {
        if (buf.is_open() && !buf.close()) setstate(std::ios::badbit);
    }
    prefetchstreambuf* rdbuf() { return &buf; }

private:
    prefetchstreambuf buf;
};

#endif
