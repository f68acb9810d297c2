#include "holder_creator.h"

#include "gzio.h"

#include <fstream>

bool isGzipName(const std::string& fileName) {
    return fileName.size() >= 2 && fileName.compare(fileName.size() - 2, 2, "gz") == 0;
}

FileHolder* fileHolderCreator::createIn(const std::string& fileName) {
    FileHolder* holder;
    if (isGzipName(fileName))
        holder = new iFileHolder<igzstream>();
    else
        holder = new iFileHolder<std::ifstream>();
    holder->open(fileName);
    return holder;
}

FileHolder* fileHolderCreator::createOut(const std::string& fileName) {
    FileHolder* holder;
    if (isGzipName(fileName))
        holder = new oFileHolder<ogzstream>();
    else
        holder = new oFileHolder<std::ofstream>();
    holder->open(fileName);
    return holder;
}
