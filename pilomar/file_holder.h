// File holders: one interface over the plain and gzip files of the merge.
//
// The walk and the driver see only FileHolder; iFileHolder reads a table a
// line at a time and passes on only lines of exactly three tab-separated
// fields, oFileHolder appends pieces of text unchanged. Each template is
// used over a plain file stream and over a gzip stream, with the same
// messages and the same steps. A file that cannot be opened is told by
// its error line and a false result from open(), so that the caller ends
// the run with its own clean-up; everything later shows in the stream state.
#ifndef PILOMAR_FILE_HOLDER_H
#define PILOMAR_FILE_HOLDER_H

#include "descriptor_limit.h"
#include "gzio.h"
#include "holder_memory.h"
#include "line_reader.h"
#include "message_line.h"
#include "stream_hooks.h"
#include "types.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

// Appends the fields of str, split at any character of delimiters, to
// tokens; with trimEmpty false an empty field counts like any other.
void tokenize(std::string_view str, vecString& tokens, const std::string& delimiters,
              bool trimEmpty);

class FileHolder {
public:
    virtual ~FileHolder() {}
    // Holders side by side: a step of the walk reads every input's.
    static void* operator new(std::size_t bytes) { return takeHolderMemory(bytes); }
    static void operator delete(void* memory, std::size_t bytes) { returnHolderMemory(memory, bytes); }
    virtual std::string getFileName() { return std::string(); }
    // False, after the error line, when the file cannot be opened.
    virtual bool open(const std::string& /*fn*/) { return true; }
    // An input opened ahead of its turn, without a word: open(fn) then only
    // tells of it. False, and nothing said, where it is not; the holder is
    // then not to be used.
    virtual bool openAhead(const std::string& /*fn*/) { return false; }
    virtual bool good() { return false; }
    virtual void write(std::string_view /*line*/) {
        std::cerr << "wrong write" << std::endl;
    }
    virtual bool eof() { return false; }
    // True when the stream closed cleanly and nothing written was lost.
    virtual bool close() { return true; }
    // close without its message, after another error has been the last line.
    virtual bool closeQuietly() { return close(); }
    virtual void getLine(vecString& /*tokens*/) {}
    // getLine without the copies: the fields are views that stay valid
    // until the next read. False where getLine would give no fields.
    virtual bool getFields(std::string_view (&/*fields*/)[3]) { return false; }
    // A read or write error, as opposed to the plain end of the data.
    virtual bool bad() { return false; }
    // Lines consumed so far; the last one read is the current record's.
    virtual uint64l_t lineNumber() { return 0; }
    // Reading stopped at a line longer than the reader holds.
    virtual bool lineTooLong() { return false; }
    // Reading stopped at once: the input is another compressor's data.
    virtual otherCompressor compressedBy() { return otherCompressor::none; }
    // Reading or writing stopped because memory ran out (zlib's, for a
    // gzip input, or a block's compression with threads).
    virtual bool outOfMemory() { return false; }
    // An output compressed on threads of its own: helpCompress compresses
    // a block that waits for them on the caller's thread, false when none
    // waits. For threads that would idle while the compression holds the
    // writing back; all done before close.
    virtual bool compressesOnThreads() { return false; }
    virtual bool helpCompress() { return false; }
    // The reader behind an input holder, for a caller that reads records
    // in bulk: reading from it is getFields without the virtual call, as
    // long as the caller tests status first (an ended reader gives no
    // more fields).
    virtual lineReader* lineSource() { return nullptr; }
    // The descriptor an input holder reads, -1 when there is none.
    virtual int descriptor() { return -1; }
    // The one-thread walk is about to read the input: one that can be
    // decoded ahead on threads, and waited for that, starts now.
    virtual void decodeAhead() {}
    // An output holder's set-up before its file is touched, and its open on
    // fd (taken over), named fn in the messages; either gives false after
    // its error line on failure.
    virtual bool prepare() { return true; }
    virtual bool openDescriptor(int fd, const std::string& /*fn*/) {
        ::close(fd);
        return false;
    }

    bool status = false;
};

typedef std::vector<FileHolder*> vecFileHolder;

// Each piece goes to the stream as it comes: the table writer gathers the
// merged table into blocks before it calls write.
template <class streamtype>
class oFileHolder : public FileHolder {
public:
    // The arguments go to the stream's constructor, e.g. a thread count.
    template <class... Args>
    explicit oFileHolder(Args&&... args) : stream(std::forward<Args>(args)...) {}

    std::string getFileName() override { return fileName; }

    bool open(const std::string& fn) override {
        if (!prepare()) return false;
        stream.open(fn.c_str(), std::ios::out);
        return opened(fn);
    }

    bool prepare() override {
        const std::string failure = prepareOutput(stream);
        if (failure.empty()) return true;
        std::cerr << failure << std::endl;
        return false;
    }

    bool openDescriptor(int fd, const std::string& fn) override {
        stream.open_descriptor(fd);
        return opened(fn);
    }

    bool outOfMemory() override { return outputOutOfMemory(stream); }
    bool compressesOnThreads() override { return outputCompressesOnThreads(stream); }
    bool helpCompress() override { return helpCompressOutput(stream); }

    bool good() override { return stream.good(); }
    bool eof() override { return stream.eof(); }
    bool bad() override { return stream.bad(); }

    // A stream that is no longer good takes nothing more.
    void write(std::string_view line) override {
        if (line.empty() || !stream.good()) return;
        stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    }

    bool close() override {
        std::cerr << fileName << " closing" << std::endl;
        return closeQuietly();
    }

    bool closeQuietly() override {
        status = false;
        stream.close();
        return !stream.fail();
    }

private:
    bool opened(const std::string& fn) {
        fileName = fn;
        if (stream.fail()) {
            writeLine(std::cerr, "error opening out file", fn);
            return false;
        }
        writeLine(std::cerr, "successfully opened out file", fn);
        status = true;
        return true;
    }

    std::string fileName;
    streamtype stream;
};

// Lines come from a lineReader over the stream, and good(), eof() and
// bad() report the state std::getline would have left after the last line,
// not the read-ahead state of the stream itself.
template <class streamtype>
class iFileHolder : public FileHolder {
public:
    // The arguments go to the stream's constructor, e.g. a decoding pool.
    template <class... Args>
    explicit iFileHolder(Args&&... args) : stream(std::forward<Args>(args)...), reader(stream) {}

    std::string getFileName() override { return fileName; }

    bool open(const std::string& fn) override {
        fileName = fn;
        writeLine(std::cerr, "opening in file ", fn);
        errno = 0;
        if (!openedAhead) stream.open(fn.c_str(), std::ios::in);
        if (stream.fail()) {
            writeLine(std::cerr, "error opening in file ", fn, openFailureCause(errno));
            return false;
        }
        writeLine(std::cerr, "successfully opened in file ", fn);
        status = true;
        return true;
    }

    bool openAhead(const std::string& fn) override {
        stream.open(fn.c_str(), std::ios::in);
        openedAhead = !stream.fail();
        return openedAhead;
    }

    bool good() override { return reader.state() == std::ios::goodbit; }
    bool eof() override { return (reader.state() & std::ios::eofbit) != 0; }
    bool bad() override { return (reader.state() & std::ios::badbit) != 0; }
    uint64l_t lineNumber() override { return reader.lineCount(); }
    bool lineTooLong() override { return reader.fault() == lineReader::lineTooLong; }
    otherCompressor compressedBy() override {
        return reader.fault() == lineReader::otherData ? reader.compressor() : inputCompressor(stream);
    }
    bool outOfMemory() override { return inputOutOfMemory(stream); }
    lineReader* lineSource() override { return &reader; }
    int descriptor() override { return inputDescriptor(stream); }

    void getLine(vecString& tokens) override {
        tokens.clear();
        if (!readable()) return;
        static const std::string tab("\t");
        tokenize(reader.next(), tokens, tab, false);
        if (tokens.size() != 3) tokens.clear();
    }

    bool getFields(std::string_view (&fields)[3]) override {
        return readable() && reader.nextFields(fields);
    }

    bool close() override {
        writeLine(std::cerr, fileName, "closing in");
        status = false;
        stream.close();
        return !stream.bad();
    }

private:
    bool readable() { return status && good(); }  // good() also means not at end of data

    std::string fileName;
    streamtype stream;
    lineReader reader;
    bool openedAhead = false;
};

#endif
