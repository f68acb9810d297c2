// What the file holders ask of a stream beyond std::istream and
// std::ostream, for each kind of stream they hold: the descriptor an
// input was opened on, so the run can tell its files apart by what is
// open rather than by name, and for an output the set-up that must come
// before its file is touched, the open on a descriptor made ready by the
// run (output_guard.h), and for both whether a failure was memory running
// out.
#ifndef PILOMAR_STREAM_HOOKS_H
#define PILOMAR_STREAM_HOOKS_H

#include "bgzfstream.h"
#include "fd_ostream.h"
#include "gzio.h"
#include "prefetch_stream.h"

#include <fstream>
#include <string>

// The gzip streams, read on the reader's thread (igzstream) or ahead
// (iprefetchstream), ask their buffer, which holds the gzipReader.
int inputDescriptor(std::ifstream& stream);
template <class gzipInput>
int inputDescriptor(gzipInput& stream) {
    return stream.rdbuf()->descriptor();
}

// A read that failed because the decoder ran short of memory, which is
// told as memory running out, not as a damaged file.
inline bool inputOutOfMemory(std::ifstream&) { return false; }
template <class gzipInput>
bool inputOutOfMemory(gzipInput& stream) {
    return stream.rdbuf()->read_fault() == gzipReader::outOfMemory;
}

// Whose data a gzip input turned out to hold, when another compressor's.
inline otherCompressor inputCompressor(std::ifstream&) { return otherCompressor::none; }
template <class gzipInput>
otherCompressor inputCompressor(gzipInput& stream) {
    return stream.rdbuf()->read_fault() == gzipReader::otherData ? stream.rdbuf()->other_compressor()
                                                                  : otherCompressor::none;
}

// Empty, or the error line of what could not be set up.
template <class streamtype>
std::string prepareOutput(streamtype&) {
    return std::string();
}
std::string prepareOutput(obgzfstream& stream);

template <class streamtype>
bool outputOutOfMemory(streamtype&) {
    return false;
}
inline bool outputOutOfMemory(obgzfstream& stream) { return stream.out_of_memory(); }

// An output compressed on threads of its own, whose waiting blocks another
// thread may compress (bgzfstreambuf::help).
template <class streamtype>
bool outputCompressesOnThreads(streamtype&) {
    return false;
}
inline bool outputCompressesOnThreads(obgzfstream& stream) { return stream.thread_count() > 0; }
template <class streamtype>
bool helpCompressOutput(streamtype&) {
    return false;
}
inline bool helpCompressOutput(obgzfstream& stream) { return stream.rdbuf()->help(); }

#endif
