// File holders: one interface over the plain and gzip files of the merge.
//
// The walk and the driver see only FileHolder; iFileHolder reads a table a
// line at a time and passes on only lines of exactly three tab-separated
// fields, oFileHolder appends pieces of text unchanged. Each template is
// used over a plain file stream and over a gzip stream, with the same
// messages and the same steps. A file that cannot be opened ends the
// program from inside open(); everything later shows in the stream state.
#ifndef PILOMAR_FILE_HOLDER_H
#define PILOMAR_FILE_HOLDER_H

#include "types.h"

#include <cstdlib>
#include <iostream>
#include <string>

// Appends the fields of str, split at any character of delimiters, to
// tokens; with trimEmpty false an empty field counts like any other.
void tokenize(const std::string& str, vecString& tokens, const std::string& delimiters,
              bool trimEmpty);

class FileHolder {
public:
    virtual ~FileHolder() {}
    virtual std::string getFileName() { return std::string(); }
    virtual void open(const std::string& /*fn*/) {}
    virtual bool good() { return false; }
    virtual void write(const std::string& /*line*/) {
        std::cerr << "wrong write" << std::endl;
    }
    virtual bool eof() { return false; }
    // True when the stream closed cleanly and nothing written was lost.
    virtual bool close() { return true; }
    virtual void getLine(vecString& /*tokens*/) {}
    // A read or write error, as opposed to the plain end of the data.
    virtual bool bad() { return false; }
    // Lines consumed so far; the last one read is the current record's.
    virtual uint64l_t lineNumber() { return 0; }

    bool status = false;
};

typedef std::vector<FileHolder*> vecFileHolder;

template <class streamtype>
class oFileHolder : public FileHolder {
public:
    std::string getFileName() override { return fileName; }

    void open(const std::string& fn) override {
        fileName = fn;
        stream.open(fn.c_str(), std::ios::out);
        if (stream.fail()) {
            std::cerr << "error opening out file" << fn << std::endl;
            std::exit(1);
        }
        std::cerr << "successfully opened out file" << fn << std::endl;
        status = true;
    }

    bool good() override { return stream.good(); }
    bool eof() override { return stream.eof(); }
    bool bad() override { return stream.bad(); }

    void write(const std::string& line) override {
        if (good() && !eof()) stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    }

    bool close() override {
        std::cerr << fileName << " closing" << std::endl;
        status = false;
        stream.close();
        return !stream.fail();
    }

private:
    std::string fileName;
    streamtype stream;
};

template <class streamtype>
class iFileHolder : public FileHolder {
public:
    std::string getFileName() override { return fileName; }

    void open(const std::string& fn) override {
        fileName = fn;
        std::cerr << "opening in file " << fn << std::endl;
        stream.open(fn.c_str(), std::ios::in);
        if (stream.fail()) {
            std::cerr << "error opening in file " << fn << std::endl;
            std::exit(1);
        }
        std::cerr << "successfully opened in file " << fn << std::endl;
        status = true;
    }

    bool good() override { return stream.good(); }
    bool eof() override { return stream.eof(); }
    bool bad() override { return stream.bad(); }
    uint64l_t lineNumber() override { return lines; }

    void getLine(vecString& tokens) override {
        tokens.clear();
        if (!status || !good() || eof()) return;
        std::getline(stream, line);
        if (!stream.fail() || !line.empty()) ++lines;
        static const std::string tab("\t");
        tokenize(line, tokens, tab, false);
        if (tokens.size() != 3) tokens.clear();
    }

    bool close() override {
        std::cerr << fileName << "closing in" << std::endl;
        status = false;
        stream.close();
        return !stream.bad();
    }

private:
    std::string fileName;
    std::string line;
    streamtype stream;
    uint64l_t lines = 0;
};

#endif
