// bgzfstreambuf: small pieces gather in the put area; a piece at least as
// large as the area goes to htslib straight, after what was pending, so a
// byte is copied once on its way to the BGZF writer. The file is opened
// here or handed in, never by htslib, so a name is always a local path:
// htslib would read "-" as standard output and some prefixes as URLs.
// What htslib writes goes through a pipe to the relay thread (see the
// header). Threads start with the stop signals held, so that only the
// main thread takes them.
#include "bgzfstream.h"

#include "output_guard.h"

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

bgzfstreambuf::bgzfstreambuf() { setp(buffer, buffer + bufferSize); }

bgzfstreambuf::~bgzfstreambuf() { close(); }

bgzfstreambuf::setupFault bgzfstreambuf::prepare(int threads) {
    if (file != nullptr) return noFault;
    // Our user reports failures in its own words; htslib must not add its own.
    hts_set_log_level(HTS_LOG_OFF);
    if (pipe2(dataFds, O_CLOEXEC) != 0) return pipeFault;
    if (pipe2(stopFds, O_CLOEXEC) != 0) {
        closePipes();
        return pipeFault;
    }
    failed = false;
    relayBroken = false;
    htslibFailed = false;
    try {
        stopSignalsHeld held;
        relayThread = std::thread(&bgzfstreambuf::relay, this, dataFds[0], stopFds[0]);
    } catch (const std::system_error&) {
        closePipes();
        return threadFault;
    }
    file = bgzf_dopen(dataFds[1], "w6");
    if (file == nullptr) {
        finish();
        return memoryFault;
    }
    dataFds[1] = -1;  // htslib's now
    int pooled = 0;
    if (threads > 0) {
        stopSignalsHeld held;
        pooled = bgzf_mt(file, threads, 256);
    }
    if (pooled != 0) {
        finish();
        return threadFault;
    }
    setp(buffer, buffer + bufferSize);
    return noFault;
}

bgzfstreambuf* bgzfstreambuf::attach(int fd) {
    if (file == nullptr || fileFd.load() >= 0 || fd < 0) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    fileFd = fd;
    return this;
}

bgzfstreambuf* bgzfstreambuf::open(const char* name, int threads) {
    if (fileFd.load() >= 0) return nullptr;
    if (file == nullptr && prepare(threads) != noFault) return nullptr;
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        finish();
        return nullptr;
    }
    return attach(fd);
}

bgzfstreambuf* bgzfstreambuf::close() {
    if (file == nullptr) return nullptr;
    if (fileFd.load() < 0) {  // prepared only: nothing was written
        finish();
        return nullptr;
    }
    const bool flushed = flushBuffer();
    return finish() && flushed ? this : nullptr;
}

bool bgzfstreambuf::finish() {
    // bgzf_close writes the end-of-file block, joins the pool's threads and
    // closes the pipe, which ends the relay. After a failure inside htslib
    // it is not called, and the relay is stopped instead.
    bool closed = false;
    if (file != nullptr && !htslibFailed && !relayBroken) {
        closed = bgzf_close(file) == 0;
        if (!closed) htslibFailed = true;
    }
    file = nullptr;
    if (!closed) {
        const char stop = 1;
        while (write(stopFds[1], &stop, 1) < 0 && errno == EINTR) {
        }
    }
    if (relayThread.joinable()) relayThread.join();
    // The relay closed the read end at the end of the data. Otherwise, if
    // htslib holds the write end it may still write: the read end stays
    // open, so such a write waits instead of raising SIGPIPE.
    if (closed || dataFds[1] < 0)
        dataFds[0] = -1;
    else
        closeFd(dataFds[0]);
    closeFd(dataFds[1]);
    closeFd(stopFds[0]);
    closeFd(stopFds[1]);
    int fd = fileFd.exchange(-1);
    if (fd >= 0) closed = ::close(fd) == 0 && closed;
    return closed && !failed;
}

void bgzfstreambuf::closePipes() {
    closeFd(dataFds[0]);
    closeFd(dataFds[1]);
    closeFd(stopFds[0]);
    closeFd(stopFds[1]);
}

void bgzfstreambuf::relay(int from, int stop) {
    char block[1 << 16];
    pollfd watched[2] = {{from, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        const int ready = poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0 && watched[1].revents != 0) return;  // told to stop: the pipe is left open
        const ssize_t got = ready < 0 ? -1 : read(from, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) break;
        if (got < 0) {
            // Not the end of the data: the file is incomplete, and htslib
            // may be waiting to write more.
            failed = true;
            relayBroken = true;
            return;
        }
        // After a failure the rest is read and dropped, so htslib never waits.
        const int to = fileFd.load();
        if (to < 0) failed = true;
        for (ssize_t done = 0; done < got && !failed;) {
            const ssize_t put = write(to, block + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0)
                failed = true;
            else
                done += put;
        }
    }
    ::close(from);
}

bool bgzfstreambuf::handOver(const char* data, std::streamsize length) {
    if (failed || !is_open()) return false;
    if (length > 0 && bgzf_write(file, data, static_cast<size_t>(length)) != length) {
        failed = true;
        htslibFailed = true;
    }
    return !failed;
}

bool bgzfstreambuf::flushBuffer() {
    const std::streamsize pending = pptr() - pbase();
    if (pending == 0) return !failed;
    if (!handOver(pbase(), pending)) return false;
    pbump(static_cast<int>(-pending));
    return true;
}

int bgzfstreambuf::overflow(int c) {
    if (!flushBuffer()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

// Hands the pending characters to htslib; its own block is completed only
// when full or at close, so a flush does not cut the file into small members.
int bgzfstreambuf::sync() { return flushBuffer() ? 0 : -1; }

std::streamsize bgzfstreambuf::xsputn(const char* s, std::streamsize n) {
    if (failed) return 0;
    if (n >= epptr() - pptr()) {
        if (!flushBuffer()) return 0;
        if (n >= bufferSize) return handOver(s, n) ? n : 0;
    }
    std::memcpy(pptr(), s, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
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
