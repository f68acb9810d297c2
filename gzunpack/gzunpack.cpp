// gzunpack: decompress one gzip file into a plain file.
//
// Every stage is tested in turn (the opening of the input, the output, the
// end of the copy, the closing of the input, the output's final state) and
// the first one that fails is reported in one line, exit status 1. The
// input is opened once: a second opening of a pipe would wait for a writer
// that has come and gone, its data dropped by the first closing.
// The copy moves blocks, but it ends only on the copy stream's own state,
// so a failed write never stops the input from being read to its end.
#include "gzio.h"
#include "tool_setup.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

int fail(const char* step, const char* name, const char* why = "") {
    std::cerr << "ERROR: " << step << " file `" << name << "' failed" << why << ".\n";
    return 1;
}

bool sameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void usage(std::ostream& os, const char* program) {
    os << "Usage: " << program << " <in-file> <out-file>\n";
}

}  // namespace

int main(int argc, char* argv[]) {
    openMissingStandardDescriptors();
    exitOnAllocationFailure();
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

    // Opening the output empties it: never when it is the input itself.
    if (sameFile(inName, outName)) return fail("Opening", outName, ": it is the input file");
    std::ofstream out(outName);
    if (!out.good()) return fail("Opening", outName);

    static char block[1 << 16];
    for (;;) {
        in.read(block, sizeof block);
        if (in.gcount() > 0) out.write(block, in.gcount());
        if (in.fail()) break;
    }

    // zlib short of memory is the tools' one memory message, not a read fault.
    if (in.rdbuf()->read_fault() == gzipReader::outOfMemory) {
        std::cerr << "error allocating memory\n";
        return 1;
    }
    const bool readToTheEnd = in.eof() && !in.bad();
    in.close();
    out.close();
    if (!readToTheEnd) return fail("Reading", inName);
    if (in.bad()) return fail("Closing", inName);
    if (!out.good()) return fail("Writing", outName);
    return 0;
}
