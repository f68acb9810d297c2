#include "holder_creator.h"

#include "bgzfstream.h"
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

FileHolder* fileHolderCreator::createIn(const std::string& fileName) {
    return createOpened<iFileHolder<std::ifstream>, iFileHolder<igzstream>>(fileName);
}

FileHolder* fileHolderCreator::createOut(const std::string& fileName, int threads) {
    if (threads > 0 && isGzipName(fileName))
        return opened(new oFileHolder<obgzfstream>(threads), fileName);
    return createOpened<oFileHolder<std::ofstream>, oFileHolder<ogzstream>>(fileName);
}
