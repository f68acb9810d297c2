// BGZF files as a standard C++ output stream.
//
// BGZF is gzip cut into independent members of at most 64 KiB each, so
// every gzip reader reads it, and the members can be compressed side by
// side. bgzfstreambuf gathers characters in a block of its own and hands
// whole blocks to htslib's BGZF writer, which compresses them at level 6,
// on a thread pool of its own when threads are asked for. obgzfstream puts
// the std::ostream face on top, so the file is written like an
// std::ofstream. Failures show only in the stream state: a failed open, a
// lost block and a failed close all set badbit; htslib's own log lines are
// turned off, the stream's user reports the failure.
//
// htslib never writes the file itself: it writes into a pipe, and a relay
// thread of ours copies the pipe into the file. A BGZF writer whose file
// fails gives up its threads, memory and descriptor only when closed
// without an error, so the relay takes the error instead, keeps draining
// the pipe, and the BGZF writer always closes cleanly and joins its
// threads.
#ifndef GZIO_BGZFSTREAM_H
#define GZIO_BGZFSTREAM_H

#include <atomic>
#include <ios>
#include <ostream>
#include <streambuf>
#include <thread>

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
    // block and joins every thread; null when anything written since open
    // was lost, or the buffer was not open.
    bgzfstreambuf* close();

protected:
    int overflow(int c) override;
    int sync() override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    static const int bufferSize = 1 << 16;

    bool handOver(const char* data, std::streamsize length);
    bool flushBuffer();
    // Copies the pipe into the file until htslib closes the pipe.
    void relay(int from);
    // Closes htslib's end, joins the relay and closes the file.
    bool finish(bool closeBgzf);

    BGZF* file = nullptr;
    int fileFd = -1;
    std::thread relayThread;
    // Set by either thread: a block was lost, nothing more is handed over.
    std::atomic<bool> failed{false};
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
