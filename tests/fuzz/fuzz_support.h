// Plumbing shared by the fuzz targets: a private scratch folder for the
// files a case is written to, plain and gzip writers, quiet standard
// streams, and an independent reading of a table's lines that the targets
// check the program's reader against.
//
// The targets drive the programs' own classes through real files, since
// the file holders open files by name; one scratch folder per process
// keeps parallel fuzzing jobs apart.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// NAME inside this process's scratch folder (made on first use under
// $TMPDIR or /tmp, removed at exit).
std::string scratchPath(const std::string& name);

bool writePlain(const std::string& path, const std::string& bytes);
// Compressed by zlib's gzip writer at the default level.
bool writeGzip(const std::string& path, const std::string& bytes);
// Everything zlib's gzip reader gives for the file (plain files pass
// through); false when it stopped on an error.
bool readWithZlib(const std::string& path, std::string& bytes);

// The holders and the walk report on std::cout and std::cerr; a fuzzing
// run would spend its time printing. Our own failures go to stdio's stderr.
void silenceStandardStreams();

// Reports a broken property and aborts, so libFuzzer keeps the input.
[[noreturn]] void fail(const char* what);

// One line of a table: its three fields when it has exactly two tabs,
// otherwise no fields. The first line of a text that starts with the magic
// of gzip, bzip2, xz or zstd is marked: such a text is no table at all.
struct Line {
    std::vector<std::string> fields;
    bool compressedMagic = false;
};

// The lines a reader should see: split at every newline; the piece after
// a final newline is not a line.
std::vector<Line> tableLines(const std::string& bytes);

// The texts of parts inputs: bytes cut at its first parts - 1 bars '|',
// the last taking the rest; inputs past the end of bytes are empty.
std::vector<std::string> splitInputs(const std::string& bytes, int parts);

}  // namespace fuzz

#endif
