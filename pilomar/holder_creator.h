// fileHolderCreator: picks plain or gzip from a file name alone (its last
// two characters are "gz") and hands back the holder already opened. A
// gzip output for which compression threads were asked is written as BGZF.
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
    // threads > 0 with a gzip name: BGZF compressed on that many threads;
    // otherwise the same holders as without threads.
    FileHolder* createOut(const std::string& fileName, int threads = 0);
    // The same holder, not yet set up or opened (see FileHolder::prepare).
    FileHolder* makeOut(const std::string& fileName, int threads = 0);
};

#endif
