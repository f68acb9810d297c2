// fileHolderCreator: picks plain or gzip from a file name alone (its last
// two characters are "gz") and hands back the holder already opened, or
// null after the holder's error line when the file cannot be opened. A
// gzip output for which compression threads were asked is written as BGZF;
// with decoding threads, gzip inputs are decoded ahead on a pool of them.
#ifndef PILOMAR_HOLDER_CREATOR_H
#define PILOMAR_HOLDER_CREATOR_H

#include "file_holder.h"
#include "gzip_name.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
    // The names createIn is to be asked for next, in that order. With a
    // decoding pool, the gzip files among them are opened a few ahead of
    // their turn, so that the pool decodes their first blocks while the
    // inputs before them are opened and read: opened one at a time, each
    // input's first block was decoded while the run waited for it. Until
    // its turn a holder opened ahead says nothing; a name asked for out of
    // this order ends the expectation, and those opened ahead are closed.
    void expectInputs(const std::vector<std::string>& names);
    FileHolder* createIn(const std::string& fileName);
    // threads > 0 with a gzip name: BGZF compressed on that many threads;
    // otherwise the same holders as without threads. A gzip output is
    // compressed at level, 0 to 9, or at the writer's default (6) for -1.
    FileHolder* createOut(const std::string& fileName, int threads = 0, int level = -1);
    // The same holder, not yet set up or opened (see FileHolder::prepare).
    FileHolder* makeOut(const std::string& fileName, int threads = 0, int level = -1);

private:
    // The input holder for fileName, not yet opened.
    FileHolder* makeIn(const std::string& fileName);
    FileHolder* takeOpenedAhead(const std::string& fileName);
    void openAheadUntil(std::size_t end);
    void closeOpenedAhead();

    std::unique_ptr<decodePool> pool;
    std::vector<std::string> expected;
    std::size_t turn = 0;       // expected[turn] is the name createIn is asked for next
    std::size_t nextAhead = 0;  // the next of expected to be opened ahead
    int opensAhead = 0;         // how many inputs beyond its turn
    std::deque<std::pair<std::size_t, FileHolder*>> ahead;  // by place in expected
};

#endif
