#include "holder_creator.h"

#include "gzio.h"

#include <fstream>

namespace {

// Made on the free store and opened; open() ends the program on failure.
template <class PlainHolder, class GzipHolder>
FileHolder* createOpened(const std::string& fileName) {
    FileHolder* holder;
    if (isGzipName(fileName))
        holder = new GzipHolder();
    else
        holder = new PlainHolder();
    holder->open(fileName);
    return holder;
}

}  // namespace

bool isGzipName(const std::string& fileName) {
    return fileName.size() >= 2 && fileName.compare(fileName.size() - 2, 2, "gz") == 0;
}

FileHolder* fileHolderCreator::createIn(const std::string& fileName) {
    return createOpened<iFileHolder<std::ifstream>, iFileHolder<igzstream>>(fileName);
}

FileHolder* fileHolderCreator::createOut(const std::string& fileName) {
    return createOpened<oFileHolder<std::ofstream>, oFileHolder<ogzstream>>(fileName);
}
