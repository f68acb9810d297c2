// BGZF files as a standard C++ output stream.
//
// BGZF is gzip cut into independent members of at most 64 KiB each, so
// every gzip reader reads it, and the members can be compressed side by
// side. bgzfstreambuf gathers characters into blocks of BGZF's size and
// has each compressed (at level 6 unless told otherwise) by htslib's block
// compressor, on a pool of threads of its own when threads are asked for,
// and writes the members in order. obgzfstream puts the std::ostream face
// on top, so the file is written like an std::ofstream. Failures show only
// in the stream state: a failed open, a lost block and a failed close all
// set badbit.
//
// The pool, its queue and every wait in it are ours, not htslib's: a
// block that fails to compress (zlib out of memory) or a failed write
// marks the stream failed, and the workers are still stopped and joined,
// so no failure leaves a thread waiting for ever. The threads and the
// blocks are set up by prepare(), before the file is touched, so a set-up
// failure leaves the file as it was.
#ifndef GZIO_BGZFSTREAM_H
#define GZIO_BGZFSTREAM_H

#include <condition_variable>
#include <cstddef>
#include <ios>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <thread>
#include <vector>

class bgzfstreambuf : public std::streambuf {
public:
    enum setupFault { noFault, threadFault, memoryFault };

    bgzfstreambuf();
    ~bgzfstreambuf() override;
    bgzfstreambuf(const bgzfstreambuf&) = delete;
    bgzfstreambuf& operator=(const bgzfstreambuf&) = delete;

    bool is_open() const { return prepared && fileFd >= 0; }
    // Sets up the blocks and, with threads > 0, a pool of that many
    // compressing threads; no file is touched. What failed, if anything.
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
    // The level of every block queued from now on, 0 to 9; 6 by default.
    void set_level(int compression) { level = compression; }
    // A block could not be compressed: memory ran out.
    bool out_of_memory() const { return compressFailed; }
    // Compresses, on the calling thread, a block that waits for the pool
    // while the pool falls behind: for a thread of the caller's that would
    // idle while the compression holds the writer back. False when no block
    // waits so, or there is no pool. Every call must be over before close.
    bool help();

protected:
    int overflow(int c) override;
    int sync() override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    struct block;

    // Queues the block being filled and starts the next one.
    bool submit();
    // Waits for block number seq, writes it out and frees its slot.
    void writeOut(size_t seq);
    void work();
    // The block taken as number seq, compressed and handed to the writer.
    void compressTaken(size_t seq);
    void compress(block& b);
    void stopWorkers();
    bool finish();

    std::unique_ptr<block[]> blocks;
    size_t slots = 0;
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable queued;    // a block to compress, or stop
    std::condition_variable finished;  // a block compressed
    size_t submitted = 0;  // blocks queued so far, under lock
    size_t taken = 0;      // blocks a worker (or a helper) has taken, under lock
    bool stopping = false;
    int level = 6;  // set before the workers start
    // The main thread's alone.
    size_t written = 0;
    int fileFd = -1;
    bool prepared = false;
    bool failed = false;
    bool compressFailed = false;
};

class obgzfstream : public std::ostream {
public:
    obgzfstream() : obgzfstream(0) {}
    // The thread count applies to every later open.
    explicit obgzfstream(int threads) : std::ostream(nullptr), threads(threads) { init(&buf); }
    // And every block at this level, 0 to 9; -1 for the default, 6.
    obgzfstream(int threads, int level) : obgzfstream(threads) {
        if (level >= 0) buf.set_level(level);
    }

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
