// Gzip files as standard C++ streams.
//
// gzstreambuf moves characters between a 303-cell buffer inside the object
// and the file: gzipReader decodes what is read, zlib's gzip file functions
// compress what is written. igzstream and ogzstream put the standard stream
// interface on top, so a gzip file is read and written like any
// std::ifstream / std::ofstream. Failures show only in the stream state: a
// failed open or close sets badbit, and so does a read that ends in a
// fault, which is never mistaken for the end of the data.
#ifndef GZIO_GZIO_H
#define GZIO_GZIO_H

#include "gzip_reader.h"

#include <zlib.h>

#include <istream>
#include <ostream>

class gzstreambuf : public std::streambuf {
public:
    gzstreambuf();
    ~gzstreambuf() override;
    // One buffer, one file: a copy would close the file a second time.
    gzstreambuf(const gzstreambuf&) = delete;
    gzstreambuf& operator=(const gzstreambuf&) = delete;

    int is_open() const { return opened; }
    gzstreambuf* open(const char* name, int open_mode);
    // For writing only: compresses into fd, which the buffer takes over.
    gzstreambuf* open_descriptor(int fd);
    // zlib's level, 0 to 9, for files opened for writing from now on; -1,
    // the default, is zlib's own (6).
    void set_level(int compression) {
        writeMode[2] = compression >= 0 && compression <= 9 ? static_cast<char>('0' + compression) : '\0';
    }
    // The file being read, -1 when none is.
    int descriptor() const { return (mode & std::ios::in) ? reader.descriptor() : -1; }
    gzstreambuf* close();

    int underflow() override;
    // A read of many characters takes them from the reader straight into
    // the caller's memory, past the refills; the last four read stay behind
    // for putback, as after a refill.
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    int overflow(int c) override;
    int sync() override;

    // True once a refill found the input cut short, damaged or unreadable,
    // or zlib short of memory; until then the end of the input is the clean
    // end of the data.
    bool read_failed() const { return readFailed; }
    gzipReader::readFault read_fault() const { return reader.fault(); }
    otherCompressor other_compressor() const { return reader.compressor(); }
    // The stream whose state gets badbit when a read fails.
    void report_to(std::ios* stream) { owner = stream; }

private:
    static const int bufferSize = 303;  // 4 putback cells + 299 per refill
    static const int putbackSize = 4;
    // Reads of at least this many characters pass the refills by.
    static const std::streamsize straightRead = 4096;

    int flush_buffer();
    gzstreambuf* opened_for(int open_mode);
    void fail_read();

    gzFile file = nullptr;  // while open for writing
    gzipReader reader;      // while open for reading
    char buffer[bufferSize];
    char opened = 0;
    int mode = 0;
    char writeMode[4] = "wb";  // gzopen's mode, with the level when one is set
    bool readFailed = false;
    std::ios* owner = nullptr;
};

class gzstreambase : virtual public std::ios {
public:
    gzstreambase();
    gzstreambase(const char* name, int open_mode);
    ~gzstreambase() override;

    void open(const char* name, int open_mode);
    void open_descriptor(int fd);
    void close();
    gzstreambuf* rdbuf() { return &buf; }

protected:
    gzstreambuf buf;
};

class igzstream : public gzstreambase, public std::istream {
public:
    igzstream() : gzstreambase(), std::istream(&buf) {}
    // The istream part resets the shared state when it attaches the
    // buffer, so the open (and its badbit) has to come after it.
    explicit igzstream(const char* name, int open_mode = std::ios::in)
        : gzstreambase(), std::istream(&buf) {
        gzstreambase::open(name, open_mode);
    }
    gzstreambuf* rdbuf() { return gzstreambase::rdbuf(); }
    void open(const char* name, int open_mode = std::ios::in) {
        gzstreambase::open(name, open_mode);
    }
};

class ogzstream : public gzstreambase, public std::ostream {
public:
    ogzstream() : gzstreambase(), std::ostream(&buf) {}
    // Every later open compresses at zlib's level, 0 to 9 (-1: zlib's own).
    explicit ogzstream(int level) : ogzstream() { buf.set_level(level); }
    explicit ogzstream(const char* name, int open_mode = std::ios::out)
        : gzstreambase(), std::ostream(&buf) {
        gzstreambase::open(name, open_mode);
    }
    gzstreambuf* rdbuf() { return gzstreambase::rdbuf(); }
    void open(const char* name, int open_mode = std::ios::out) {
        gzstreambase::open(name, open_mode);
    }
};

#endif
