// The file is read in chunks into one input buffer, made at the first read
// and reused for every chunk. The first two bytes decide once whether the
// file is gzip (the magic 1f 8b) or read as it stands, as zlib's own gzread
// decides it; the first ten, whether it is another compressor's instead.
//
// A member is held in an output buffer of the reader's own until it is
// checked. To learn that a member is over the bound takes decoding that
// much of it; a reader told to decode long members twice, asked for large
// reads from a file it can read again, decodes that much into its thread's
// scratch instead, then decodes the member once more from its start,
// straight into the caller's buffer: the first 64 KiB of a long member
// decoded twice, and no 64 KiB per reader for files whose members are long
// (thousands of single-member gzip inputs). Such a reader also reads a
// held member's compressed bytes whole, up to 64 KiB, so that zlib decodes
// it in one call and keeps no 32 KiB window for it (thousands of BGZF inputs).
#include "gzip_reader.h"

#include "gzip_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

bool gzipReader::open(const char* name) {
    if (is_open()) return false;
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ownsFd = true;
    positioned = false;
    fileAt = memberBegin = 0;
    gzipNamed = isGzipName(name);
    start();
    return true;
}

bool gzipReader::openAt(int descriptor, std::uint64_t offset) {
    if (is_open() || descriptor < 0) return false;
    fd = descriptor;
    ownsFd = false;
    positioned = true;
    fileAt = memberBegin = offset;
    gzipNamed = true;
    start();
    return true;
}

void gzipReader::start() {
    kind = fileKind::undecided;
    inputChosen = false;
    sharedInput = false;
    byOffset = positioned;
    input = nullptr;
    inflater.next_in = nullptr;
    inflater.avail_in = 0;
    inMember = false;
    streaming = false;
    direct = false;
    holdAlways = false;
    endOfFile = false;
    ended = false;
    failure = noFault;
    foreign = otherCompressor::none;
    outBegin = outEnd = 0;
}

bool gzipReader::close() {
    if (inflaterReady) inflateEnd(&inflater);
    inflaterReady = false;
    if (!is_open()) return false;
    const bool closed = !ownsFd || ::close(fd) == 0;
    fd = -1;
    return closed;
}

long gzipReader::read(char* to, size_t len) {
    const long n = readText(to, len);
    // The compressed bytes not yet decoded are read again next time, into
    // the scratch of whichever thread reads then.
    if (sharedInput && inflater.avail_in > 0) {
        fileAt -= inflater.avail_in;
        inflater.avail_in = 0;
        endOfFile = false;
    }
    return n;
}

long gzipReader::readText(char* to, size_t len) {
    if (len == 0) return 0;
    // This thread's buffer for the compressed bytes, before any are read.
    if (outBegin == outEnd && !ended && is_open() && !haveInput()) return -1;
    while (outBegin == outEnd) {
        if (direct && !ended) {
            const size_t n = inflateInto(reinterpret_cast<unsigned char*>(to), len);
            directText += n;
            // Members this short cost more decoded twice than held.
            if (!direct && directText < holdBelow) holdAlways = true;
            if (n > 0) return static_cast<long>(n);
            continue;  // the member ended with nothing more: on to the next
        }
        if (!decode(len)) return failure == noFault ? 0 : -1;
    }
    const size_t n = len < outEnd - outBegin ? len : outEnd - outBegin;
    std::memcpy(to, out.get() + outBegin, n);
    outBegin += n;
    return static_cast<long>(n);
}

// Refills the output buffer, input chosen; false when nothing more comes.
bool gzipReader::decode(size_t want) {
    outBegin = outEnd = 0;
    if (ended || !is_open()) return false;
    if (kind == fileKind::undecided && !decideKind()) return false;
    return kind == fileKind::plain ? decodePlain() : decodeGzip(want);
}

namespace {

// This thread's buffer of size bytes, made at its first use and kept for
// every reader the thread serves; nullptr when there is no memory.
template <size_t size>
unsigned char* threadScratch() {
    thread_local std::unique_ptr<unsigned char[]> scratch;
    if (!scratch) scratch.reset(new (std::nothrow) unsigned char[size]);
    return scratch.get();
}

}  // namespace

// False, with the fault, when there is no memory for it.
bool gzipReader::have(std::unique_ptr<unsigned char[]>& buffer, size_t size) {
    if (!buffer) buffer.reset(new (std::nothrow) unsigned char[size]);
    if (buffer) return true;
    fail(outOfMemory);
    return false;
}

// False, with the fault, when there is no memory for it. A reader that
// decodes long members twice from a file it can read at any offset reads
// its compressed bytes into its thread's scratch, and gives back at the
// end of each read what it did not decode.
bool gzipReader::haveInput() {
    if (!inputChosen) {
        inputChosen = true;
        struct stat file;
        sharedInput = twice && (positioned || (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode)));
        byOffset = positioned || sharedInput;
    }
    if (sharedInput && (input = threadScratch<memberChunk>()) != nullptr) return true;
    sharedInput = false;  // read on at fileAt into in: avail_in is 0 between reads
    if (!have(in, chunkSize)) return false;
    input = in.get();
    return true;
}

// Where a member is held for its check: the reader's own buffer, or, for a
// reader without one that may decode a long member again, the thread's
// scratch (the reader's buffer is made only for text that must stay, not
// to find that the file has ended). nullptr, with the fault, when there is
// no memory.
unsigned char* gzipReader::holdBuffer() {
    if (twice && !out) {
        if (unsigned char* const scratch = threadScratch<outSize>()) return scratch;
    }
    return have(out, outSize) ? out.get() : nullptr;
}

// Back to the start of the current member, to decode it again; false,
// with nothing changed, when the file cannot be read again (a pipe).
bool gzipReader::restartMember() {
    if (!byOffset && ::lseek(fd, static_cast<off_t>(memberBegin), SEEK_SET) < 0) return false;
    inflateReset(&inflater);
    fileAt = memberBegin;
    inflater.next_in = input;
    inflater.avail_in = 0;
    inMember = false;
    endOfFile = false;
    return true;
}

bool gzipReader::decideKind() {
    // Enough for every magic, unless the file is shorter.
    while (inflater.avail_in < compressorMagicBytes) {
        const long n = readFile(input + inflater.avail_in, readSize() - inflater.avail_in);
        if (n < 0) return false;
        if (n == 0) break;
        inflater.avail_in += static_cast<uInt>(n);
    }
    inflater.next_in = input;
    const uInt got = inflater.avail_in;
    if (got >= 2 && input[0] == 0x1f && input[1] == 0x8b) {
        kind = fileKind::gzip;
    } else if (positioned) {  // no member starts here
        fail(got == 0 || (got == 1 && input[0] == 0x1f) ? truncated : corrupt);
        return false;
    } else if (gzipNamed && (got == 0 || (got == 1 && input[0] == 0x1f))) {
        fail(truncated);  // too short for the gzip its name promises
        return false;
    } else if ((foreign = compressorAt(input, got)) != otherCompressor::none) {
        fail(otherData);
        return false;
    } else {
        kind = fileKind::plain;
    }
    if (kind == fileKind::gzip) {
        // 16 + 15: gzip framing only, with the largest window.
        const int r = inflateInit2(&inflater, 16 + MAX_WBITS);
        if (r != Z_OK) {
            fail(r == Z_MEM_ERROR ? outOfMemory : ioError);
            return false;
        }
        inflaterReady = true;
    }
    return true;
}

void gzipReader::setAllocator(alloc_func zalloc, free_func zfree, voidpf opaque) {
    inflater.zalloc = zalloc;
    inflater.zfree = zfree;
    inflater.opaque = opaque;
}

bool gzipReader::decodePlain() {
    if (!have(out, outSize)) return false;
    if (inflater.avail_in > 0) {  // what deciding the kind read already
        std::memcpy(out.get(), inflater.next_in, inflater.avail_in);
        outEnd = inflater.avail_in;
        inflater.avail_in = 0;
        return true;
    }
    const long n = readFile(out.get(), outSize);
    if (n <= 0) {
        ended = true;
        return false;
    }
    outEnd = static_cast<size_t>(n);
    return true;
}

// One member into out, handed out only once zlib has checked it; or, for a
// member over the bound, the next stretch of it as it is decoded, or the
// member begun again to be decoded straight into the caller's reads. The
// bytes of a member that breaks off while held are dropped with it.
bool gzipReader::decodeGzip(size_t want) {
    unsigned char* const into = streaming ? out.get() : holdBuffer();
    if (into == nullptr) return false;
    const size_t room = streaming ? outSize : memberBound + 1;
    size_t held = inflateInto(into, room);
    // Still in the member with the buffer full: it is over the bound.
    if (held == room && inMember && !streaming) {
        // Decoded again straight into the reads, unless a fault already
        // ends the text after what came, the reads are small, or the long
        // members passed on so far were short.
        const bool again = failure == noFault && into != out.get() && !holdAlways && want >= directLeast;
        if (again && restartMember()) {
            direct = true;
            directText = 0;
            return true;
        }
        streaming = true;
    }
    if (failure != noFault && !streaming) held = 0;
    if (held > 0 && into != out.get()) {
        if (!have(out, outSize)) return false;
        std::memcpy(out.get(), into, held);
    }
    outEnd = held;
    return outEnd > 0;
}

// Decodes into to[0, room) until it is full, the member ends or a fault
// ends the text. A held member goes on past empty members; a member
// passed on as it is decoded stops as soon as some text is there and more
// input would be waited on. How many bytes came.
size_t gzipReader::inflateInto(unsigned char* to, size_t room) {
    size_t held = 0;
    while (held < room) {
        if (inflater.avail_in == 0 && !endOfFile) {
            // Hand out what is decoded before waiting on more input.
            if ((streaming || direct) && held > 0) break;
            const long n = readFile(input, readSize());
            if (n < 0) break;
            endOfFile = n == 0;
            inflater.next_in = input;
            inflater.avail_in = static_cast<uInt>(n);
        }
        if (inflater.avail_in > 0) {
            if (!inMember) memberBegin = fileAt - inflater.avail_in;
            inMember = true;
        } else if (!inMember) {  // nothing after the last whole member
            // Unless the member begun again is gone: the file was cut.
            if (direct) fail(truncated);
            ended = true;
            break;
        }
        inflater.next_out = to + held;
        inflater.avail_out = static_cast<uInt>(room - held);
        // With the input gone zlib may still hold output of the member. A
        // member held whole is finished by this call, so zlib makes no
        // window (Z_FINISH promises it); one that does not end here goes on
        // as any other, and Z_FINISH's Z_BUF_ERROR for a full room is none.
        const int flush = heldWhole() ? Z_FINISH : Z_NO_FLUSH;
        int r = inflate(&inflater, flush);
        if (r == Z_BUF_ERROR && flush == Z_FINISH && inflater.avail_out == 0) r = Z_OK;
        held = room - inflater.avail_out;
        if (r == Z_STREAM_END) {
            // Whatever follows must be a member of its own.
            const bool intoCaller = direct;
            inflateReset(&inflater);
            inMember = false;
            streaming = false;
            direct = false;
            // An empty member (BGZF's last) gives nothing to hand out; the
            // next is held where this one was, never in the caller's buffer.
            if (held > 0 || intoCaller) break;
            room = memberBound + 1;
        } else if (r == Z_BUF_ERROR && inflater.avail_in == 0) {
            if (endOfFile) {  // nothing more to give: the member is cut
                fail(truncated);
                break;
            }
        } else if (r == Z_MEM_ERROR) {
            fail(outOfMemory);
            break;
        } else if (r != Z_OK) {
            fail(corrupt);
            break;
        }
    }
    return held;
}

long gzipReader::readFile(unsigned char* to, size_t len) {
    for (;;) {
        const ssize_t n = byOffset ? ::pread(fd, to, len, static_cast<off_t>(fileAt)) : ::read(fd, to, len);
        if (n >= 0) {
            fileAt += static_cast<std::uint64_t>(n);
            return static_cast<long>(n);
        }
        if (errno != EINTR) {
            fail(ioError);
            return -1;
        }
    }
}

void gzipReader::fail(readFault why) {
    if (failure == noFault) failure = why;
    ended = true;
}
