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
// without an error, so the relay takes a failing file's error instead and
// keeps draining the pipe, and after a write error the BGZF writer still
// closes cleanly. htslib can fail inside all the same, when memory runs
// out: its close then returns an error without closing its end of the
// pipe, and a later call may wait for ever on its pool. After such a
// failure htslib is not called again; the relay is told to stop through a
// pipe of its own and joined, and htslib's writer, threads and pipe end are
// left for the end of the process, which follows at once.
//
// The pipes, the relay and the pool are all set up by prepare(), before
// the file is touched, so a set-up failure leaves the file as it was.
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
    enum setupFault { noFault, pipeFault, threadFault, memoryFault };

    bgzfstreambuf();
    ~bgzfstreambuf() override;
    bgzfstreambuf(const bgzfstreambuf&) = delete;
    bgzfstreambuf& operator=(const bgzfstreambuf&) = delete;

    bool is_open() const { return file != nullptr && fileFd.load() >= 0; }
    // Sets up the pipes, the relay thread and the BGZF writer, with threads
    // > 0 on a pool of that many threads; no file is touched. What failed.
    setupFault prepare(int threads);
    // Writes into fd from now on, which the buffer takes over; after prepare.
    bgzfstreambuf* attach(int fd);
    // prepare unless done, then creates or empties the local file name and
    // attaches it.
    bgzfstreambuf* open(const char* name, int threads);
    // Hands over what is pending, ends the file with BGZF's end-of-file
    // block and joins every thread; null when anything written since open
    // was lost, or the buffer was not open. A buffer only prepared is
    // taken down.
    bgzfstreambuf* close();
    // htslib failed inside, which it does when memory runs out.
    bool out_of_memory() const { return htslibFailed; }

protected:
    int overflow(int c) override;
    int sync() override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    static const int bufferSize = 1 << 16;

    bool handOver(const char* data, std::streamsize length);
    bool flushBuffer();
    // Copies the pipe into the file until htslib closes the pipe or the
    // stop pipe says so.
    void relay(int from, int stop);
    // Closes htslib's writer if it may be, joins the relay, closes the file.
    bool finish();
    void closePipes();

    BGZF* file = nullptr;
    std::atomic<int> fileFd{-1};
    int dataFds[2] = {-1, -1};  // htslib writes into [1], the relay reads [0]
    int stopFds[2] = {-1, -1};  // a byte in [1] stops the relay at once
    std::thread relayThread;
    // Set by either thread: a block was lost, nothing more is handed over.
    std::atomic<bool> failed{false};
    // The relay could not read the pipe: htslib may be left waiting on it.
    std::atomic<bool> relayBroken{false};
    bool htslibFailed = false;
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
    // The two steps of open on a descriptor: set up, then take fd over.
    bgzfstreambuf::setupFault prepare() { return buf.prepare(threads); }
    void open_descriptor(int fd);
    void close();
    bool is_open() const { return buf.is_open(); }
    int thread_count() const { return threads; }
    bool out_of_memory() const { return buf.out_of_memory(); }
    bgzfstreambuf* rdbuf() { return &buf; }

private:
    bgzfstreambuf buf;
    int threads;
};

#endif
