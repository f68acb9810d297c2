// Fuzz target: the input holders' line reader over arbitrary bytes.
//
// The bytes are written as a plain file and gzip-compressed, and each is
// read through the holder the program would pick for it, the way the walk
// reads (while the holder is good), to the end: through getLine, and
// through getFields, which the walk uses. Every call must give no fields
// or exactly the three fields of its line, the reading must end within
// one call per line (plus one after a final newline), the line count must
// match, and an intact file never reads as bad. A text that starts with the
// magic of gzip, bzip2, xz or zstd is compressed data, not a table: it must
// read as bad at once.
//
// The reader takes a file in blocks of 64 KiB, which a case of a few KiB
// never reaches; so the bytes are also read behind a long first line that
// puts their middle on a block end, and glued to a line longer than a
// block, which makes the block grow.
#include "fuzz_support.h"
#include "holder_creator.h"

#include <memory>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceStandardStreams();
    return 0;
}

namespace {

const size_t readBlock = 1 << 16;

enum class Api { getLine, getFields };

// One call of the holder: the fields it gave, as strings.
std::vector<std::string> nextFields(FileHolder& holder, Api api) {
    if (api == Api::getLine) {
        vecString tokens;
        holder.getLine(tokens);
        if (tokens.size() != 0 && tokens.size() != 3) fuzz::fail("a line gave neither 0 nor 3 fields");
        return tokens;
    }
    std::string_view fields[3];
    if (!holder.getFields(fields)) return {};
    return {std::string(fields[0]), std::string(fields[1]), std::string(fields[2])};
}

void readAll(const std::string& path, const std::vector<fuzz::Line>& lines, Api api) {
    fileHolderCreator creator;
    std::unique_ptr<FileHolder> holder(creator.createIn(path));
    size_t calls = 0;
    if (!lines.empty() && lines[0].compressedMagic) {
        if (!nextFields(*holder, api).empty() || !holder->bad() || holder->lineNumber() != 0)
            fuzz::fail("compressed data read as a table");
        return;
    }
    while (holder->good() && holder->status) {
        const std::vector<std::string> fields = nextFields(*holder, api);
        if (calls < lines.size()) {
            if (fields != lines[calls].fields) fuzz::fail("fields differ from the line's");
        } else if (!fields.empty()) {
            fuzz::fail("fields after the last line");
        }
        if (++calls > lines.size() + 1) fuzz::fail("the reader does not reach the end");
    }
    if (calls < lines.size()) fuzz::fail("the reader stopped before the last line");
    if (holder->bad()) fuzz::fail("an intact file reads as bad");
    if (holder->lineNumber() != lines.size()) fuzz::fail("line count differs");
}

void check(const std::string& bytes, bool gzip, Api api) {
    const std::string path = fuzz::scratchPath(gzip ? "table.gz" : "table.txt");
    if (!(gzip ? fuzz::writeGzip(path, bytes) : fuzz::writePlain(path, bytes)))
        fuzz::fail("cannot write the table");
    readAll(path, fuzz::tableLines(bytes), api);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (bool gzip : {false, true}) {
        check(bytes, gzip, Api::getLine);
        check(bytes, gzip, Api::getFields);
    }
    if (size < readBlock) {
        check(std::string(readBlock - size / 2 - 1, '#') + '\n' + bytes, false, Api::getFields);
        check(std::string(readBlock + 1, '#') + bytes, size % 2 == 1, Api::getFields);
    }
    return 0;
}
