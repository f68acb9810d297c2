// The get area points into the reader's current block; the next underflow
// gives that block back to the ring and takes the next one.
#include "prefetch_stream.h"

prefetchstreambuf* prefetchstreambuf::open(const char* name, int open_mode) {
    if (is_open() || !(open_mode & std::ios::in)) return nullptr;
    if (open_mode & (std::ios::out | std::ios::app | std::ios::ate)) return nullptr;
    if (!reader.open(name)) return nullptr;
    readFailed = false;
    setg(nullptr, nullptr, nullptr);
    return this;
}

prefetchstreambuf* prefetchstreambuf::close() {
    // Nothing of the file is handed out after it is closed.
    setg(nullptr, nullptr, nullptr);
    if (!is_open()) return nullptr;
    return reader.close() ? this : nullptr;
}

int prefetchstreambuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!is_open()) return traits_type::eof();
    char* data = nullptr;
    const size_t length = reader.next(data);
    if (length == 0) {
        setg(nullptr, nullptr, nullptr);
        if (reader.fault() != gzipReader::noFault) {
            readFailed = true;
            if (owner != nullptr) owner->clear(owner->rdstate() | std::ios::badbit);
        }
        return traits_type::eof();
    }
    setg(data, data, data + length);
    return traits_type::to_int_type(*data);
}

size_t prefetchstreambuf::lend(char*& text) {
    if (gptr() == egptr() && underflow() == traits_type::eof()) return 0;
    text = gptr();
    const size_t length = static_cast<size_t>(egptr() - gptr());
    setg(eback(), egptr(), egptr());
    return length;
}
