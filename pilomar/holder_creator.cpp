/*
 * Picks the stream type behind a holder from the file name and the thread count. createIn and
 * createOut return an open holder that the caller owns, or null. setDecodeThreads affects only the
 * gzip inputs created after it.
 */
#include "holder_creator.h"

#include "bgzfstream.h"
#include "decode_pool.h"
#include "fd_ostream.h"
#include "gzio.h"
#include "prefetch_stream.h"

#include <fstream>

namespace {

// Null when open() failed, after its error line.
FileHolder* opened(FileHolder* holder, const std::string& fileName) {
    if (holder->open(fileName)) return holder;
    delete holder;
    return nullptr;
}

}  // namespace

fileHolderCreator::fileHolderCreator() = default;
// Defined here because destroying the pool needs the complete decodePool type.
fileHolderCreator::~fileHolderCreator() = default;

void fileHolderCreator::setDecodeThreads(int threads) {
    if (threads > 0)
        pool = std::make_unique<decodePool>(threads);
    else
        pool.reset();
}

FileHolder* fileHolderCreator::createIn(const std::string& fileName) {
    if (!isGzipName(fileName)) return opened(new iFileHolder<std::ifstream>(), fileName);
    if (pool) return opened(new iFileHolder<iprefetchstream>(*pool), fileName);
    return opened(new iFileHolder<igzstream>(), fileName);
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
