// bgzfstreambuf: small pieces gather in the put area; a piece at least as
// large as the area goes to htslib straight, after what was pending, so a
// byte is copied once on its way to the BGZF writer. The file is opened
// here, not by htslib, so the name is always a local path: htslib would
// read "-" as standard output and some prefixes as URLs. What htslib
// writes goes through a pipe to the relay thread (see the header).
#include "bgzfstream.h"

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bgzfstreambuf::bgzfstreambuf() { setp(buffer, buffer + bufferSize); }

bgzfstreambuf::~bgzfstreambuf() { close(); }

bgzfstreambuf* bgzfstreambuf::open(const char* name, int threads) {
    if (is_open()) return nullptr;
    // Our user reports failures in its own words; htslib must not add its own.
    hts_set_log_level(HTS_LOG_OFF);
    int pipeFds[2];
    fileFd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fileFd < 0) return nullptr;
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(fileFd);
        return nullptr;
    }
    failed = false;
    relayThread = std::thread(&bgzfstreambuf::relay, this, pipeFds[0]);
    file = bgzf_dopen(pipeFds[1], "w6");
    if (file == nullptr) {
        ::close(pipeFds[1]);
        finish(false);
        return nullptr;
    }
    if (threads > 0 && bgzf_mt(file, threads, 256) != 0) {
        finish(true);
        return nullptr;
    }
    setp(buffer, buffer + bufferSize);
    return this;
}

bgzfstreambuf* bgzfstreambuf::close() {
    if (!is_open()) return nullptr;
    const bool flushed = flushBuffer();
    return finish(true) && flushed ? this : nullptr;
}

bool bgzfstreambuf::finish(bool closeBgzf) {
    // bgzf_close writes the end-of-file block, joins the pool's threads and
    // closes the pipe, which ends the relay.
    bool closed = !closeBgzf || bgzf_close(file) == 0;
    file = nullptr;
    relayThread.join();
    closed = ::close(fileFd) == 0 && closed;
    fileFd = -1;
    return closed && !failed;
}

void bgzfstreambuf::relay(int from) {
    char block[1 << 16];
    for (;;) {
        ssize_t got = read(from, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // After a failure the rest is read and dropped, so htslib never waits.
        for (ssize_t done = 0; done < got && !failed;) {
            const ssize_t put = write(fileFd, block + done, static_cast<size_t>(got - done));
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
    if (length > 0 && bgzf_write(file, data, static_cast<size_t>(length)) != length) failed = true;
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
    if ((mode & refused) || !(mode & std::ios::out) || !buf.open(name, threads))
        setstate(std::ios::badbit);
}

void obgzfstream::close() {
    if (buf.is_open() && !buf.close()) setstate(std::ios::badbit);
}
