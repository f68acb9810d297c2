// bgzfstreambuf: the put area is the input of the block being filled, so a
// byte is copied once on its way to the compressor. A full block is queued
// for the workers (or, without threads, compressed at once), and the
// blocks are written in their order from a ring of slots: before a slot is
// filled again, the block it held is waited for and written out. Blocks
// are cut where htslib's own writer cuts them, every BGZF_BLOCK_SIZE
// bytes, and a flush does not cut one short. The file is opened here or
// handed in, never by htslib, so a name is always a local path. Workers
// start with the stop signals held, so that only the main thread takes them.
#include "bgzfstream.h"

#include "output_guard.h"

#include <htslib/bgzf.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

struct bgzfstreambuf::block {
    char in[BGZF_BLOCK_SIZE];
    unsigned char out[BGZF_MAX_BLOCK_SIZE];
    size_t inLength = 0;
    size_t outLength = 0;
    bool compressed = false;  // under lock
    bool ok = false;
};

namespace {

// BGZF's end-of-file marker: an empty block.
const unsigned char endOfFileBlock[28] = {0x1f, 0x8b, 0x08, 0x04, 0, 0, 0, 0, 0, 0xff,
                                          0x06, 0,    0x42, 0x43, 0x02, 0, 0x1b, 0, 0x03, 0,
                                          0,    0,    0,    0,    0,    0,    0,    0};

bool writeAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t put = write(fd, data, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        length -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

bgzfstreambuf::bgzfstreambuf() { setp(nullptr, nullptr); }

bgzfstreambuf::~bgzfstreambuf() { close(); }

bgzfstreambuf::setupFault bgzfstreambuf::prepare(int threads) {
    if (prepared) return noFault;
    // Enough blocks in flight to keep every worker busy, and as many
    // helpers (help) again.
    slots = threads > 0 ? static_cast<size_t>(std::min(threads, 64)) * 4 + 2 : 1;
    blocks.reset(new (std::nothrow) block[slots]);
    if (!blocks) return memoryFault;
    submitted = taken = written = 0;
    stopping = failed = compressFailed = false;
    if (threads > 0) {
        workers.reserve(static_cast<size_t>(threads));
        try {
            stopSignalsHeld held;
            for (int i = 0; i < threads; ++i) workers.emplace_back(&bgzfstreambuf::work, this);
        } catch (const std::system_error&) {
            stopWorkers();
            blocks.reset();
            return threadFault;
        }
    }
    prepared = true;
    setp(blocks[0].in, blocks[0].in + BGZF_BLOCK_SIZE);
    return noFault;
}

bgzfstreambuf* bgzfstreambuf::attach(int fd) {
    if (!prepared || fileFd >= 0 || fd < 0) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    fileFd = fd;
    return this;
}

bgzfstreambuf* bgzfstreambuf::open(const char* name, int threads) {
    if (fileFd >= 0) return nullptr;
    if (!prepared && prepare(threads) != noFault) return nullptr;
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        finish();
        return nullptr;
    }
    return attach(fd);
}

bgzfstreambuf* bgzfstreambuf::close() {
    if (!prepared) return nullptr;
    const bool attached = fileFd >= 0;
    return finish() && attached ? this : nullptr;
}

bool bgzfstreambuf::finish() {
    if (fileFd >= 0) {
        if (pptr() > pbase()) submit();
        while (written < submitted) writeOut(written);
        if (!failed && !writeAll(fileFd, endOfFileBlock, sizeof endOfFileBlock)) failed = true;
    }
    stopWorkers();
    blocks.reset();
    prepared = false;
    setp(nullptr, nullptr);
    bool closed = true;
    if (fileFd >= 0) closed = ::close(fileFd) == 0;
    fileFd = -1;
    return closed && !failed;
}

void bgzfstreambuf::stopWorkers() {
    {
        std::lock_guard<std::mutex> held(lock);
        stopping = true;
    }
    queued.notify_all();
    for (std::thread& worker : workers) worker.join();
    workers.clear();
}

bool bgzfstreambuf::submit() {
    const size_t seq = submitted;  // only this thread changes it
    block& b = blocks[seq % slots];
    b.inLength = static_cast<size_t>(pptr() - pbase());
    if (workers.empty()) compress(b);
    {
        std::lock_guard<std::mutex> held(lock);
        if (workers.empty()) {
            b.compressed = true;
            ++taken;  // so that no helper takes it again
        }
        ++submitted;
    }
    if (!workers.empty()) queued.notify_one();
    // The slot of the next block must be free.
    while (written + slots <= submitted) writeOut(written);
    block& next = blocks[submitted % slots];
    setp(next.in, next.in + BGZF_BLOCK_SIZE);
    return !failed;
}

void bgzfstreambuf::writeOut(size_t seq) {
    block& b = blocks[seq % slots];
    {
        std::unique_lock<std::mutex> held(lock);
        finished.wait(held, [&b] { return b.compressed; });
        b.compressed = false;
    }
    if (!b.ok) {
        failed = true;
        compressFailed = true;
    } else if (!failed && !writeAll(fileFd, b.out, b.outLength)) {
        failed = true;
    }
    ++written;
}

void bgzfstreambuf::work() {
    for (;;) {
        size_t seq;
        {
            std::unique_lock<std::mutex> held(lock);
            queued.wait(held, [this] { return stopping || taken < submitted; });
            if (taken == submitted) return;  // stopping, and nothing left
            seq = taken++;
        }
        compressTaken(seq);
    }
}

bool bgzfstreambuf::help() {
    size_t seq;
    {
        std::lock_guard<std::mutex> held(lock);
        // Only a pool that is falling behind is helped: more blocks wait
        // than it has threads. Else the helper's thread is better left to
        // its own work, or to the writer, than spent beside the pool.
        if (stopping || submitted - taken <= workers.size()) return false;
        seq = taken++;
    }
    compressTaken(seq);
    return true;
}

void bgzfstreambuf::compressTaken(size_t seq) {
    block& b = blocks[seq % slots];
    compress(b);
    {
        std::lock_guard<std::mutex> held(lock);
        b.compressed = true;
    }
    finished.notify_all();
}

// Fails only when zlib cannot get its memory.
void bgzfstreambuf::compress(block& b) {
    b.outLength = sizeof b.out;
    b.ok = bgzf_compress(b.out, &b.outLength, b.in, b.inLength, level) == 0;
}

int bgzfstreambuf::overflow(int c) {
    if (!is_open() || failed) return traits_type::eof();
    if (pptr() == epptr() && !submit()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

// The pending characters stay in their block until it is full or the file
// closes, so a flush does not cut the file into small members.
int bgzfstreambuf::sync() { return failed ? -1 : 0; }

std::streamsize bgzfstreambuf::xsputn(const char* s, std::streamsize n) {
    if (!is_open() || failed) return 0;
    std::streamsize done = 0;
    while (done < n) {
        if (pptr() == epptr() && !submit()) return done;
        const std::streamsize room = epptr() - pptr();
        const std::streamsize take = std::min(room, n - done);
        std::memcpy(pptr(), s + done, static_cast<size_t>(take));
        pbump(static_cast<int>(take));
        done += take;
    }
    return n;
}

void obgzfstream::open(const char* name, std::ios::openmode mode) {
    const std::ios::openmode refused = std::ios::in | std::ios::app | std::ios::ate;
    if ((mode & refused) || !(mode & std::ios::out) || buf.is_open() || !buf.open(name, threads))
        setstate(std::ios::badbit);
}

void obgzfstream::open_descriptor(int fd) {
    if (!buf.attach(fd)) setstate(std::ios::badbit);
}

void obgzfstream::close() {
    if (buf.is_open() && !buf.close()) setstate(std::ios::badbit);
}
