// fileHolderCreator: picks plain or gzip from a file name alone (its last
// two characters are "gz") and hands back the holder already opened.
#ifndef PILOMAR_HOLDER_CREATOR_H
#define PILOMAR_HOLDER_CREATOR_H

#include "file_holder.h"

#include <string>

// True for names whose last two characters are exactly "gz"; a name of
// fewer than two characters is plain.
bool isGzipName(const std::string& fileName);

class fileHolderCreator {
public:
    FileHolder* createIn(const std::string& fileName);
    FileHolder* createOut(const std::string& fileName);
};

#endif
