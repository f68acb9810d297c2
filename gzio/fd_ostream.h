// ofdstream: a plain output stream on a descriptor that is already open.
//
// The output of a run is opened, checked against its inputs and emptied
// before a stream writes to it (output_guard.h), so the stream must take
// that very descriptor rather than open the name again. It is the
// standard file buffer, as in std::ofstream, on the descriptor; opening by
// name is there too and empties the file as std::ofstream does.
#ifndef GZIO_FD_OSTREAM_H
#define GZIO_FD_OSTREAM_H

#include <ext/stdio_filebuf.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <ostream>

class ofdstream : public std::ostream {
public:
    ofdstream() : std::ostream(nullptr) {}

    // Takes fd over; the stream closes it. badbit when fd is not open.
    void open_descriptor(int fd) {
        if (buf) {
            if (fd >= 0) ::close(fd);
            setstate(std::ios::badbit);
            return;
        }
        buf.reset(new __gnu_cxx::stdio_filebuf<char>(fd, std::ios::out));
        if (!buf->is_open()) {
            if (fd >= 0) ::close(fd);
            buf.reset();
            setstate(std::ios::badbit);
            return;
        }
        rdbuf(buf.get());
    }

    void open(const char* name, std::ios::openmode mode = std::ios::out) {
        if ((mode & (std::ios::in | std::ios::app | std::ios::ate)) || !(mode & std::ios::out)) {
            setstate(std::ios::badbit);
            return;
        }
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            setstate(std::ios::badbit);
            return;
        }
        open_descriptor(fd);
    }

    bool is_open() const { return buf && buf->is_open(); }

    // failbit when the last write-out or the close failed.
    void close() {
        if (!is_open()) return;
        if (buf->close() == nullptr) setstate(std::ios::failbit);
    }

private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buf;
};

#endif
