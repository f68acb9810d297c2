// gzunpack: decompress one gzip file into a plain file.
//
// Every stage is tested in turn (the opening of the input, the output, the
// end of the copy, the closing of the input, the output's final state) and
// the first one that fails is reported in one line, exit status 1. The
// input is opened once: a second opening of a pipe would wait for a writer
// that has come and gone, its data dropped by the first closing. A signal
// that stops the copy removes the output (output_guard.h).
// The copy moves blocks, but it ends only on the copy stream's own state,
// so a failed write never stops the input from being read to its end.
#include "fd_ostream.h"
#include "gzio.h"
#include "output_guard.h"
#include "tool_setup.h"

#include <sys/stat.h>

#include <cstring>
#include <iostream>
#include <string>

namespace {

int fail(const char* step, const char* name, const char* why = "") {
    std::cerr << "ERROR: " << step << " file `" << name << "' failed" << why << ".\n";
    return 1;
}

// Opening the output empties it: never when it is the input itself. The
// two are told apart by what is open, device and inode; a character
// device such as /dev/null may be both.
bool isTheInput(const struct stat& out, int inFd) {
    struct stat in;
    return !S_ISCHR(out.st_mode) && inFd >= 0 && fstat(inFd, &in) == 0 &&
           in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

void usage(std::ostream& os, const char* program) {
    os << "Usage: " << program << " <in-file> <out-file>\n";
}

}  // namespace

int main(int argc, char* argv[]) {
    openMissingStandardDescriptors();
    exitOnAllocationFailure();
    failWritesPastFileSizeLimit();
    catchStopSignals(stopMessages::gzunpack);
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        usage(std::cout, argv[0]);
        std::cout << "Decompress the gzip file <in-file> into the plain file <out-file>.\n";
        return flushedStandardOutput(std::cout) ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "gzunpack " << TOOLS_VERSION << "\n";
        return flushedStandardOutput(std::cout) ? 0 : 1;
    }
    if (argc != 3) {
        usage(std::cerr, argv[0]);
        return 1;
    }
    const char* inName = argv[1];
    const char* outName = argv[2];

    igzstream in(inName, std::ios::in);
    if (!in.good()) return fail("Opening", inName);

    // Opened without emptying it, compared with the input, only then emptied.
    // Unopened, it may still be the input: that is the better message.
    outputFile output;
    const bool opened = output.open(outName, false);
    struct stat target;
    const bool found = opened ? output.target(target) : stat(outName, &target) == 0;
    if (found && isTheInput(target, in.rdbuf()->descriptor())) {
        output.abandon();
        return fail("Opening", outName, ": it is the input file");
    }
    if (!opened || !output.start()) return fail("Opening", outName);
    ofdstream out;
    out.open_descriptor(output.descriptor());
    if (!out.good()) return fail("Opening", outName);

    static char block[1 << 16];
    for (;;) {
        in.read(block, sizeof block);
        if (in.gcount() > 0) out.write(block, in.gcount());
        if (in.fail()) break;
    }

    // zlib short of memory is the tools' one memory message, not a read fault.
    if (in.rdbuf()->read_fault() == gzipReader::outOfMemory) {
        std::cerr << outOfMemoryMessage << "\n";
        return 1;
    }
    const bool readToTheEnd = in.eof() && !in.bad();
    in.close();
    out.close();
    // A fault keeps what was written before it; a signal removes it all.
    output.settle(true);
    if (!readToTheEnd) {
        if (in.rdbuf()->read_fault() != gzipReader::otherData) return fail("Reading", inName);
        const char* format = compressorName(in.rdbuf()->other_compressor());
        return fail("Reading", inName, (std::string(": it is ") + format + " data").c_str());
    }
    if (in.bad()) return fail("Closing", inName);
    if (!out.good()) return fail("Writing", outName);
    return 0;
}
