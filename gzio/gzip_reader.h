// gzipReader: the text of a gzip file, member after member, or of a file
// that is not gzip at all, as it stands.
//
// zlib's inflate decodes one member at a time. After a member ends, the
// rest of the file must be another complete member or nothing: bytes that
// are neither are a fault, never a quiet end, so no data after a member is
// dropped unnoticed. A member is held back until zlib has checked its
// CRC32 and its length, as long as its text fits memberBound (every BGZF
// block does): nothing of a damaged or cut member is handed out, so a
// garbled line can never be taken for data. A longer member is handed out
// as it is decoded, once memberBound of it is held. Everything handed out
// before a fault stays handed out; the fault then ends the text and says
// what it was. A gzip name
// (gzip_name.h) promises at least the two bytes of the gzip magic: an
// empty file, or a lone first byte of the magic, is a cut gzip file under
// such a name, as gzip -t has it, and an empty text under any other. A
// file that starts with the magic of bzip2, xz or zstd is not text either,
// under any name: it ends at once in a fault that says which it is.
#ifndef GZIO_GZIP_READER_H
#define GZIO_GZIP_READER_H

#include "other_compressors.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

class gzipReader {
public:
    // outOfMemory: zlib could not get the memory to decode; otherData: the
    // file is another compressor's, compressor() tells whose.
    enum readFault { noFault, truncated, corrupt, ioError, outOfMemory, otherData };
    // The text of a member up to this size is checked before any of it is
    // handed out. 64 KiB: the most a BGZF block holds, kept per open file.
    static constexpr size_t memberBound = size_t(1) << 16;

    gzipReader() = default;
    ~gzipReader() { close(); }
    gzipReader(const gzipReader&) = delete;
    gzipReader& operator=(const gzipReader&) = delete;

    bool open(const char* name);
    // The gzip members of fd from byte offset on, read by pread: fd stays
    // the caller's and its file offset is left alone, so that readers on
    // several threads share one descriptor. Bytes there that are not gzip
    // are a fault (corrupt), never text.
    bool openAt(int fd, std::uint64_t offset);
    bool is_open() const { return fd >= 0; }
    // Where in the file the gzip member whose text read() hands out now
    // begins: openAt there gives that member's text first.
    std::uint64_t memberOffset() const { return memberBegin; }
    // The open file, to tell which one it is; -1 when closed.
    int descriptor() const { return fd; }
    // Up to len characters of the text into to: how many, 0 at the clean
    // end, -1 once the text has ended in a fault; to is left untouched then.
    long read(char* to, size_t len);
    readFault fault() const { return failure; }
    otherCompressor compressor() const { return foreign; }
    // False when the file could not be closed; the reader is closed either way.
    bool close();
    // Whether a long member read in pieces of at least directLeast bytes
    // is decoded twice: up to the bound into the thread's scratch, then
    // again from its start straight into the reads, so that the reader
    // holds no buffer of 64 KiB for it. A file that can be read at any
    // offset is read into the thread's scratch too, what a read leaves
    // undecoded read again by the next. For readers decoded on threads of
    // their own, thousands at once, whose memory counts for more than the
    // decoding time. Off unless asked for; asked before the first read.
    void decodeLongMembersTwice(bool on) { twice = on; }
    // zlib's memory functions for the decoding of the next file opened;
    // Z_NULL for zlib's own. Lets a test make an allocation fail.
    void setAllocator(alloc_func zalloc, free_func zfree, voidpf opaque);

private:
    enum class fileKind { undecided, plain, gzip };
    // Compressed bytes read at a time: 8 KiB decode to tens of KiB of
    // text, and each of thousands of open readers holds one such buffer.
    static const size_t chunkSize = 1 << 13;
    // Read at once into the thread's scratch where a held member begins:
    // the largest BGZF block, so that zlib decodes a whole one in one call
    // and, as it never has to go on later, keeps no window for the reader.
    static const size_t memberChunk = size_t(1) << 16;
    // Whether the member being held is read, and decoded, that way.
    bool heldWhole() const { return sharedInput && !streaming && !direct; }
    // Compressed bytes to read next into input.
    size_t readSize() const { return heldWhole() ? memberChunk : chunkSize; }

    // Reads asked for at least this much may take a long member straight
    // from zlib; smaller ones (a stream buffer's refills) take it from out.
    static const size_t directLeast = 1 << 12;
    // A member passed straight on with less text than this makes the
    // reader hold every later member in out instead.
    static constexpr std::uint64_t holdBelow = 16 * memberBound;

    void start();
    long readText(char* to, size_t len);
    bool have(std::unique_ptr<unsigned char[]>& buffer, size_t size);
    bool haveInput();
    unsigned char* holdBuffer();
    bool restartMember();
    bool decode(size_t want);
    bool decideKind();
    bool decodePlain();
    bool decodeGzip(size_t want);
    size_t inflateInto(unsigned char* to, size_t room);
    long readFile(unsigned char* to, size_t len);
    void fail(readFault why);

    int fd = -1;
    bool ownsFd = true;      // false after openAt
    bool positioned = false; // read by pread at fileAt
    std::uint64_t fileAt = 0;       // the file's bytes read so far end here
    std::uint64_t memberBegin = 0;  // the current member's first byte
    bool gzipNamed = false;  // the name ends in gz
    fileKind kind = fileKind::undecided;
    z_stream inflater{};
    bool inflaterReady = false;
    bool inMember = false;  // bytes of the current member have been fed
    bool streaming = false; // the current member is over memberBound: no longer held
    bool direct = false;    // ... and decoded again, straight into the caller's reads
    std::uint64_t directText = 0;  // text of the member passed on so far
    bool holdAlways = false;       // hold each member in out, none decoded twice
    bool twice = false;            // decodeLongMembersTwice
    bool endOfFile = false; // the file has given all its bytes
    bool ended = false;     // nothing more will come: the end or a fault
    readFault failure = noFault;
    otherCompressor foreign = otherCompressor::none;
    // Made at the first read that needs them, by the thread that reads:
    // their pages are first touched, and cleared by the kernel, there and
    // not where the reader was made among thousands of others (nor ever for
    // a reader that only writes, nor out for one whose members all pass
    // straight into the caller's reads).
    std::unique_ptr<unsigned char[]> in;  // chunkSize bytes
    // Where the compressed bytes are read for this read: in, or the
    // thread's scratch (memberChunk bytes) when sharedInput.
    unsigned char* input = nullptr;
    bool inputChosen = false;  // sharedInput is decided, at the first read
    bool sharedInput = false;
    bool byOffset = false;     // read by pread at fileAt: positioned, or sharedInput once chosen
    // A held member, one byte more than the bound so that a member over it
    // shows; or, for a longer member and for plain text, the next chunk.
    static constexpr size_t outSize = memberBound + 1;
    std::unique_ptr<unsigned char[]> out;
    size_t outBegin = 0;  // what is left to hand out is out[outBegin, outEnd)
    size_t outEnd = 0;
};

#endif
