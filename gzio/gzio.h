// Gzip files as standard C++ streams.
//
// gzstreambuf moves characters between a 303-cell buffer inside the object
// and zlib's gzip file functions; zlib does all (de)compression and file
// access. igzstream and ogzstream put the standard stream interface on top,
// so a gzip file is read and written like any std::ifstream / std::ofstream.
// Failures show only in the stream state: a failed open or close sets
// badbit, and so does a zlib read error, which is never mistaken for the
// end of the data.
#ifndef GZIO_GZIO_H
#define GZIO_GZIO_H

#include <zlib.h>

#include <istream>
#include <ostream>

class gzstreambuf : public std::streambuf {
public:
    gzstreambuf();
    ~gzstreambuf() override;

    int is_open() const { return opened; }
    gzstreambuf* open(const char* name, int open_mode);
    gzstreambuf* close();

    // True once a refill found corrupt or truncated data; until then the
    // end of the input is the clean end of the data.
    bool read_failed() const { return readFailed; }
    // The stream whose state gets badbit when a read fails.
    void report_to(std::ios* stream) { owner = stream; }

protected:
    int underflow() override;
    int overflow(int c) override;
    int sync() override;

private:
    static const int bufferSize = 303;  // 4 putback cells + 299 per refill
    static const int putbackSize = 4;

    int flush_buffer();
    int zlib_error();
    void fail_read();

    gzFile file = nullptr;
    char buffer[bufferSize];
    char opened = 0;
    int mode = 0;
    bool readFailed = false;
    std::ios* owner = nullptr;
};

class gzstreambase : virtual public std::ios {
public:
    gzstreambase();
    gzstreambase(const char* name, int open_mode);
    ~gzstreambase() override;

    void open(const char* name, int open_mode);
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
