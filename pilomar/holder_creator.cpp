#include "holder_creator.h"

#include "bgzfstream.h"
#include "decode_pool.h"
#include "fd_ostream.h"
#include "gzio.h"
#include "prefetch_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace {

// Enough to keep the pool's threads busy while the caller opens inputs.
const int opensAheadPerThread = 4;

// Only these are opened ahead: the open of a pipe may wait for its writer.
bool isRegularFile(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Null when open() failed, after its error line.
FileHolder* opened(FileHolder* holder, const std::string& fileName) {
    if (holder->open(fileName)) return holder;
    delete holder;
    return nullptr;
}

}  // namespace

fileHolderCreator::fileHolderCreator() = default;

// Before the pool, whose readers they hold.
fileHolderCreator::~fileHolderCreator() { closeOpenedAhead(); }

void fileHolderCreator::setDecodeThreads(int threads) {
    closeOpenedAhead();
    if (threads > 0)
        pool = std::make_unique<decodePool>(threads);
    else
        pool.reset();
    opensAhead = opensAheadPerThread * std::max(threads, 0);
}

void fileHolderCreator::expectInputs(const std::vector<std::string>& names) {
    closeOpenedAhead();
    expected = names;
    turn = nextAhead = 0;
}

FileHolder* fileHolderCreator::createIn(const std::string& fileName) {
    FileHolder* holder = takeOpenedAhead(fileName);
    return opened(holder != nullptr ? holder : makeIn(fileName), fileName);
}

FileHolder* fileHolderCreator::makeIn(const std::string& fileName) {
    if (!isGzipName(fileName)) return new iFileHolder<std::ifstream>();
    if (pool) return new iFileHolder<iprefetchstream>(*pool);
    return new iFileHolder<igzstream>();
}

// The holder of fileName opened ahead, or null to open it now. One that
// could not be opened ahead is opened now, and fails now with its line.
FileHolder* fileHolderCreator::takeOpenedAhead(const std::string& fileName) {
    if (turn >= expected.size() || expected[turn] != fileName) {
        closeOpenedAhead();
        expected.clear();
        return nullptr;
    }
    const std::size_t mine = turn++;
    nextAhead = std::max(nextAhead, mine);  // this one first, in its order
    openAheadUntil(std::min(expected.size(), turn + static_cast<std::size_t>(opensAhead)));
    if (ahead.empty() || ahead.front().first != mine) return nullptr;
    FileHolder* const holder = ahead.front().second;
    ahead.pop_front();
    return holder;
}

void fileHolderCreator::openAheadUntil(std::size_t end) {
    if (!pool) return;
    for (; nextAhead < end; ++nextAhead) {
        const std::string& name = expected[nextAhead];
        if (!isGzipName(name) || !isRegularFile(name)) continue;
        FileHolder* const holder = makeIn(name);
        if (holder->openAhead(name))
            ahead.emplace_back(nextAhead, holder);
        else
            delete holder;
    }
}

void fileHolderCreator::closeOpenedAhead() {
    for (auto& held : ahead) delete held.second;
    ahead.clear();
}

FileHolder* fileHolderCreator::createOut(const std::string& fileName, int threads, int level) {
    return opened(makeOut(fileName, threads, level), fileName);
}

// The holder comes back unopened, for prepare and openDescriptor; a name that is not gzip ignores
// threads and level.
FileHolder* fileHolderCreator::makeOut(const std::string& fileName, int threads, int level) {
    if (threads > 0 && isGzipName(fileName)) return new oFileHolder<obgzfstream>(threads, level);
    if (isGzipName(fileName)) return new oFileHolder<ogzstream>(level);
    return new oFileHolder<ofdstream>();
}
