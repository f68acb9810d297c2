// BGZF files as a standard C++ output stream.
//
// BGZF is gzip cut into independent members of at most 64 KiB each, so
// every gzip reader reads it, and the members can be compressed side by
// side. bgzfstreambuf gathers characters in a block of its own and hands
// whole blocks to htslib's BGZF writer, which compresses them at level 6,
// on a thread pool of its own when threads are asked for. obgzfstream puts
// the std::ostream face on top, so the file is written like an
// std::ofstream. Failures show only in the stream state: a failed open, a
// block htslib refuses and a failed close all set badbit; htslib's own log
// lines are turned off, the stream's user reports the failure.
#ifndef GZIO_BGZFSTREAM_H
#define GZIO_BGZFSTREAM_H

#include <ios>
#include <ostream>
#include <streambuf>

struct BGZF;

class bgzfstreambuf : public std::streambuf {
public:
    bgzfstreambuf();
    ~bgzfstreambuf() override;
    bgzfstreambuf(const bgzfstreambuf&) = delete;
    bgzfstreambuf& operator=(const bgzfstreambuf&) = delete;

    bool is_open() const { return file != nullptr; }
    // Creates or empties the local file name. With threads > 0 the blocks
    // are compressed on that many pool threads, otherwise on the caller's.
    bgzfstreambuf* open(const char* name, int threads);
    // Hands over what is pending, ends the file with BGZF's end-of-file
    // block and joins the pool's threads; null when anything written since
    // open was lost, or the buffer was not open.
    bgzfstreambuf* close();

protected:
    int overflow(int c) override;
    int sync() override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    static const int bufferSize = 1 << 16;

    bool handOver(const char* data, std::streamsize length);
    bool flushBuffer();

    BGZF* file = nullptr;
    bool failed = false;  // once a block is lost, nothing more is handed over
    char buffer[bufferSize];
};

class obgzfstream : public std::ostream {
public:
    obgzfstream() : obgzfstream(0) {}
    // The thread count applies to every later open.
    explicit obgzfstream(int threads) : std::ostream(nullptr), threads(threads) { init(&buf); }

    // Output only: a mode with in, app or ate is refused (badbit), as is
    // opening an open stream. Flags are added, never cleared.
    void open(const char* name, std::ios::openmode mode = std::ios::out);
    void close();
    bool is_open() const { return buf.is_open(); }
    bgzfstreambuf* rdbuf() { return &buf; }

private:
    bgzfstreambuf buf;
    int threads;
};

#endif
