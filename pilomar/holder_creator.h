// fileHolderCreator: picks plain or gzip from a file name alone (its last
// two characters are "gz") and hands back the holder already opened, or
// null after the holder's error line when the file cannot be opened. A
// gzip output for which compression threads were asked is written as BGZF;
// with decoding threads, gzip inputs are decoded ahead on a pool of them.
#ifndef PILOMAR_HOLDER_CREATOR_H
#define PILOMAR_HOLDER_CREATOR_H

#include "file_holder.h"
#include "gzip_name.h"

#include <memory>
#include <string>

class decodePool;

class fileHolderCreator {
public:
    fileHolderCreator();
    // The input holders it made must be deleted first.
    ~fileHolderCreator();
    fileHolderCreator(const fileHolderCreator&) = delete;
    fileHolderCreator& operator=(const fileHolderCreator&) = delete;

    // threads > 0: the gzip inputs created from now on are decoded ahead,
    // all of them on one pool of at most that many threads; 0: on the
    // reader's own thread, as without threads. Called before any input
    // holder is created.
    void setDecodeThreads(int threads);
    FileHolder* createIn(const std::string& fileName);
    // threads > 0 with a gzip name: BGZF compressed on that many threads;
    // otherwise the same holders as without threads. A gzip output is
    // compressed at level, 0 to 9, or at the writer's default (6) for -1.
    FileHolder* createOut(const std::string& fileName, int threads = 0, int level = -1);
    // The same holder, not yet set up or opened (see FileHolder::prepare).
    FileHolder* makeOut(const std::string& fileName, int threads = 0, int level = -1);

private:
    std::unique_ptr<decodePool> pool;
};

#endif
