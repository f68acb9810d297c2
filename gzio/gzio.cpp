// gzstreambuf: the get area is refilled 299 characters at a time behind 4
// putback cells; the put area holds 302 characters, and the one that
// overflows it goes to cell 302, so a write-out hands zlib at most 303.
// A buffer open for one direction has no area of the other, so a write
// through a reading buffer cannot overwrite unread input. A refill that
// ends in a fault ends the input like end of data, but is remembered and
// marks the owning stream bad, so callers can tell the two apart.
#include "gzio.h"

#include <unistd.h>

#include <algorithm>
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

    if (mode & std::ios::in) {
        if (!reader.open(name)) return nullptr;
    } else if (mode & std::ios::out) {
        file = gzopen(name, writeMode);
        if (file == nullptr) return nullptr;
    } else {
        return nullptr;  // no direction: nothing to open
    }
    return opened_for(mode);
}

gzstreambuf* gzstreambuf::open_descriptor(int fd) {
    if (is_open() || fd < 0) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    file = gzdopen(fd, writeMode);
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return opened_for(std::ios::out);
}

// The area of the one direction the file is open for, and none of the other.
gzstreambuf* gzstreambuf::opened_for(int open_mode) {
    mode = open_mode;
    if (mode & std::ios::in) {
        setg(buffer + putbackSize, buffer + putbackSize, buffer + putbackSize);
        setp(nullptr, nullptr);
    } else {
        setp(buffer, buffer + (bufferSize - 1));
        setg(nullptr, nullptr, nullptr);
    }
    opened = 1;
    readFailed = false;
    return this;
}

gzstreambuf* gzstreambuf::close() {
    if (!is_open()) return nullptr;
    // A lost final write-out fails the close just as a failed gzclose does.
    const bool flushed = sync() == 0;
    opened = 0;
    const bool closed = (mode & std::ios::in) ? reader.close() : gzclose(file) == Z_OK;
    // Nothing of this file is handed out or kept after it is closed.
    setg(buffer + putbackSize, buffer + putbackSize, buffer + putbackSize);
    setp(buffer, buffer + (bufferSize - 1));
    return flushed && closed ? this : nullptr;
}

int gzstreambuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!(mode & std::ios::in) || !opened) return EOF;

    int n_putback = static_cast<int>(gptr() - eback());
    if (n_putback > putbackSize) n_putback = putbackSize;
    // The refill lands where the putback characters may stand: keep them
    // aside, and put them in front of it only once it has brought something.
    // At the end the get area stays as it is, so putback after the end
    // still gives back the characters read last.
    char putback[putbackSize];
    std::memcpy(putback, gptr() - n_putback, n_putback);

    const long num = reader.read(buffer + putbackSize, bufferSize - putbackSize);
    if (num <= 0) {
        if (num < 0) fail_read();
        return EOF;
    }
    std::memcpy(buffer + (putbackSize - n_putback), putback, n_putback);
    setg(buffer + (putbackSize - n_putback), buffer + putbackSize,
         buffer + putbackSize + num);
    return traits_type::to_int_type(*gptr());
}

std::streamsize gzstreambuf::xsgetn(char* s, std::streamsize n) {
    const std::streamsize ahead = egptr() - gptr();
    if (n - ahead < straightRead || !(mode & std::ios::in) || !opened) return std::streambuf::xsgetn(s, n);
    // The characters before the get position, for putback after the read.
    const int before = static_cast<int>(std::min<std::ptrdiff_t>(gptr() - eback(), putbackSize));
    char kept[putbackSize];
    std::memcpy(kept, gptr() - before, static_cast<size_t>(before));
    std::memcpy(s, gptr(), static_cast<size_t>(ahead));
    std::streamsize got = ahead;
    while (got < n) {
        const long num = reader.read(s + got, static_cast<size_t>(n - got));
        if (num <= 0) {
            if (num < 0) fail_read();
            break;
        }
        got += num;
    }
    // The cells before the empty get area hold the last characters read.
    const int fromRead = static_cast<int>(std::min<std::streamsize>(got, putbackSize));
    const int fromKept = std::min(before, putbackSize - fromRead);
    char* const end = buffer + putbackSize;
    std::memcpy(end - fromRead, s + got - fromRead, static_cast<size_t>(fromRead));
    std::memcpy(end - fromRead - fromKept, kept + before - fromKept, static_cast<size_t>(fromKept));
    setg(end - fromRead - fromKept, end, end);
    return got;
}

void gzstreambuf::fail_read() {
    readFailed = true;
    if (owner != nullptr) owner->clear(owner->rdstate() | std::ios::badbit);
}

int gzstreambuf::overflow(int c) {
    if (!(mode & std::ios::out) || !opened) return EOF;
    const bool put = c != EOF;
    if (put) {  // the put position is at most cell 302 here
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    if (flush_buffer() == EOF) {
        // Back inside the put area, so no later write lands past the buffer.
        if (put) pbump(-1);
        return EOF;
    }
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

void gzstreambase::open_descriptor(int fd) {
    if (!buf.open_descriptor(fd)) clear(rdstate() | std::ios::badbit);
}

void gzstreambase::close() {
    if (buf.is_open()) {
        if (!buf.close()) clear(rdstate() | std::ios::badbit);
    }
}
