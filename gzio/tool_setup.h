// Start-up and exit checks that both tools share.
//
// A tool started with a standard descriptor closed would hand that number
// to the first file it opens, and its messages would land in that file;
// /dev/null takes the place first. Running out of memory ends the tool
// with one line and exit status 1, wherever it happens, not with an abort.
#ifndef GZIO_TOOL_SETUP_H
#define GZIO_TOOL_SETUP_H

#include <ostream>

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed.
void openMissingStandardDescriptors();

// The one line both tools print when memory runs out, wherever it does:
// in an allocation of ours, in zlib, or in a compressing thread.
inline constexpr char outOfMemoryMessage[] = "error allocating memory";

// From here on a failed allocation prints outOfMemoryMessage and exits
// with status 1, after removing a temporary output (output_guard.h).
void exitOnAllocationFailure();

// A write past the file size limit (ulimit -f) fails with EFBIG, so the
// tool reports it and cleans up as for a full disk, instead of dying of
// SIGXFSZ with no word and a cut output.
void failWritesPastFileSizeLimit();

// Flushes out; false, after one error line, when the text could not be
// written (a full disk, a closed pipe).
bool flushedStandardOutput(std::ostream& out);

#endif
