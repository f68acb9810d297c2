#include "holder_creator.h"

#include "bgzfstream.h"
#include "fd_ostream.h"
#include "gzio.h"

#include <fstream>

namespace {

// open() ends the program on failure.
FileHolder* opened(FileHolder* holder, const std::string& fileName) {
    holder->open(fileName);
    return holder;
}

// Made on the free store and opened.
template <class PlainHolder, class GzipHolder>
FileHolder* createOpened(const std::string& fileName) {
    if (isGzipName(fileName)) return opened(new GzipHolder(), fileName);
    return opened(new PlainHolder(), fileName);
}

}  // namespace

bool isGzipName(const std::string& fileName) {
    return fileName.size() >= 2 && fileName.compare(fileName.size() - 2, 2, "gz") == 0;
}

FileHolder* fileHolderCreator::createIn(const std::string& fileName) {
    return createOpened<iFileHolder<std::ifstream>, iFileHolder<igzstream>>(fileName);
}

FileHolder* fileHolderCreator::createOut(const std::string& fileName, int threads) {
    return opened(makeOut(fileName, threads), fileName);
}

FileHolder* fileHolderCreator::makeOut(const std::string& fileName, int threads) {
    if (threads > 0 && isGzipName(fileName)) return new oFileHolder<obgzfstream>(threads);
    if (isGzipName(fileName)) return new oFileHolder<ogzstream>();
    return new oFileHolder<ofdstream>();
}
