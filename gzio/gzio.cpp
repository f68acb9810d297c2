// gzstreambuf: the get area is refilled 299 characters at a time behind 4
// putback cells; the put area holds 302 characters, and the one that
// overflows it goes to cell 302, so a write-out hands zlib at most 303.
// A refill that zlib reports as failed (corrupt data, bad trailer, a file
// cut short) ends the input like end of data, but is remembered and marks
// the owning stream bad, so callers can tell the two apart.
#include "gzio.h"

#include <cstring>

gzstreambuf::gzstreambuf() {
    setp(buffer, buffer + (bufferSize - 1));
    setg(buffer + putbackSize, buffer + putbackSize, buffer + putbackSize);
}

gzstreambuf::~gzstreambuf() { close(); }

gzstreambuf* gzstreambuf::open(const char* name, int open_mode) {
    if (is_open()) return nullptr;
    mode = open_mode;
    if ((mode & std::ios::ate) || (mode & std::ios::app)) return nullptr;
    if ((mode & std::ios::in) && (mode & std::ios::out)) return nullptr;

    char fmode[3];
    char* p = fmode;
    if (mode & std::ios::in)
        *p++ = 'r';
    else if (mode & std::ios::out)
        *p++ = 'w';
    *p++ = 'b';
    *p = '\0';

    file = gzopen(name, fmode);
    if (file == nullptr) return nullptr;
    opened = 1;
    readFailed = false;
    // A new file starts with empty areas: nothing of the previous one leaks in.
    setp(buffer, buffer + (bufferSize - 1));
    setg(buffer + putbackSize, buffer + putbackSize, buffer + putbackSize);
    return this;
}

gzstreambuf* gzstreambuf::close() {
    if (!is_open()) return nullptr;
    // A lost final write-out fails the close just as a failed gzclose does.
    bool flushed = sync() == 0;
    opened = 0;
    bool closed = gzclose(file) == Z_OK;
    return flushed && closed ? this : nullptr;
}

int gzstreambuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!(mode & std::ios::in) || !opened) return EOF;

    int n_putback = static_cast<int>(gptr() - eback());
    if (n_putback > putbackSize) n_putback = putbackSize;
    std::memmove(buffer + (putbackSize - n_putback), gptr() - n_putback, n_putback);

    int num = gzread(file, buffer + putbackSize, bufferSize - putbackSize);
    if (num == 0 && zlib_error() == Z_OK && !gzdirect(file)) {
        // zlib misses a cut that falls just where its output buffer fills
        // and calls it a clean end; read once more past the end flag, and
        // the cut shows as an error. A stream that really ended stays at 0.
        gzclearerr(file);
        num = gzread(file, buffer + putbackSize, bufferSize - putbackSize);
    }
    if (num <= 0) {
        // zlib says -1 for corrupt data, and 0 with an error set for a
        // truncated stream; 0 without an error is the clean end.
        if (num < 0 || zlib_error() != Z_OK) fail_read();
        return EOF;
    }
    setg(buffer + (putbackSize - n_putback), buffer + putbackSize,
         buffer + putbackSize + num);
    return traits_type::to_int_type(*gptr());
}

int gzstreambuf::zlib_error() {
    int err = Z_OK;
    gzerror(file, &err);
    return err;
}

void gzstreambuf::fail_read() {
    readFailed = true;
    if (owner != nullptr) owner->clear(owner->rdstate() | std::ios::badbit);
}

int gzstreambuf::overflow(int c) {
    if (!(mode & std::ios::out) || !opened) return EOF;
    if (c != EOF) {
        // After a failed write-out the buffer may still be full.
        if (pptr() >= buffer + bufferSize) return EOF;
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    if (flush_buffer() == EOF) return EOF;
    return traits_type::not_eof(c);
}

int gzstreambuf::sync() {
    if (pptr() && pptr() > pbase()) {
        // Characters put after close have no file to go to.
        if (!opened || flush_buffer() == EOF) return -1;
    }
    return 0;
}

int gzstreambuf::flush_buffer() {
    int w = static_cast<int>(pptr() - pbase());
    if (gzwrite(file, pbase(), static_cast<unsigned>(w)) != w) return EOF;
    pbump(-w);
    return w;
}

gzstreambase::gzstreambase() {
    init(&buf);
    buf.report_to(this);
}

gzstreambase::gzstreambase(const char* name, int open_mode) {
    init(&buf);
    buf.report_to(this);
    open(name, open_mode);
}

gzstreambase::~gzstreambase() { buf.close(); }

void gzstreambase::open(const char* name, int open_mode) {
    if (!buf.open(name, open_mode)) clear(rdstate() | std::ios::badbit);
}

void gzstreambase::close() {
    if (buf.is_open()) {
        if (!buf.close()) clear(rdstate() | std::ios::badbit);
    }
}
