// decodePool and prefetchReader: gzip files decoded ahead of their reader,
// on a fixed set of threads shared by all of them.
//
// Each prefetchReader holds a gzipReader and a small ring of blocks. While
// a block is free and the text has not ended, the reader waits in the
// pool's queue; a pool thread takes it, fills one block from the gzipReader
// and puts it back at the end of the queue, so a few threads serve any
// number of files in turn, and no file is decoded by two threads at once.
// Memory stays bounded whatever the number of files: each reader owns two
// blocks, so it always decodes one ahead of the one being read and never
// starves, and every block decoded further ahead comes from a budget the
// pool shares among all its readers; a reader short of one waits its turn.
// The gzipReader is used exactly as on a single thread: the same bytes, then
// the same end or fault, come out of next() in the same order.
#ifndef GZIO_DECODE_POOL_H
#define GZIO_DECODE_POOL_H

#include "gzip_reader.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class prefetchReader;

class decodePool {
public:
    // At most threads threads, started one per open reader.
    explicit decodePool(int threads);
    // Every reader of the pool must be gone first.
    ~decodePool();
    decodePool(const decodePool&) = delete;
    decodePool& operator=(const decodePool&) = delete;

    int threadCount();

private:
    friend class prefetchReader;

    // A new reader: one more thread while there are fewer than the limit.
    // How many readers were opened before it.
    size_t readerOpened();
    // Under lock: the reader waits for a thread.
    void queue(prefetchReader* reader);
    void work();
    // Under lock: a shared block, or nullptr when the budget is spent.
    char* takeShared();
    // Under lock: back to the pool, and the readers short of one get it.
    void giveShared(char* block);

    // Waits, off the lock, a little while for a reader to be queued.
    void linger();

    std::mutex lock;
    std::condition_variable wake;  // work is queued, or the pool stops
    // A hint, read off the lock: a reader may be queued, or the pool stops.
    std::atomic<bool> maybeReady{false};
    bool lingering = false;  // one thread stays awake for the next reader
    std::deque<prefetchReader*> ready;
    std::vector<std::thread> threads;
    size_t idle = 0;  // threads waiting for work
    size_t readersOpened = 0;
    const int maxThreads;
    bool stopping = false;
    // Blocks decoded ahead beyond each reader's own, for all readers.
    const size_t budget;
    size_t made = 0;
    std::vector<std::unique_ptr<char[]>> spare;
    std::deque<prefetchReader*> hungry;  // room in the ring, no block to fill
};

class prefetchReader {
public:
    // Large enough that handing blocks over costs next to nothing, small
    // enough that thousands of readers own one each.
    static const size_t blockSize = size_t(1) << 14;
    // Bytes behind each block's text, never decoded into, that the one
    // who holds the block may write and read: a line reader reading in the
    // block itself keeps a line feed and the overrun of its scans there.
    static const size_t blockPadding = 64;
    static const size_t blockBytes = blockSize + blockPadding;
    // The blocks of the readers opened after the first smallBlocksFrom.
    static const size_t smallBlockSize = blockSize / 2;
    static constexpr size_t smallBlocksFrom = 256;
    // One being read and up to 15 decoded ahead, as the shared budget allows.
    static const int ringSize = 16;
    static const int ownBlocks = 2;
    // Shared blocks per pool thread, and in all at most.
    static constexpr size_t sharedPerThread = 32;
    static constexpr size_t sharedMost = 1024;
    // Readers of a pool that hold a long member's first 64 KiB (see
    // gzipReader::decodeLongMembersTwice); those opened after them do not.
    static constexpr size_t heldReaders = 64;

    explicit prefetchReader(decodePool& pool) : pool(pool) {}
    ~prefetchReader() { close(); }
    prefetchReader(const prefetchReader&) = delete;
    prefetchReader& operator=(const prefetchReader&) = delete;

    // Opens the file on the caller's thread; decoding starts at once.
    bool open(const char* name);
    bool is_open() const { return opened; }
    // The next decoded block at data, how many bytes, and blockPadding
    // bytes behind them; the caller's until the next call. 0 once the text
    // has ended: fault() tells a clean end from one in a fault.
    size_t next(char*& data);
    gzipReader::readFault fault();
    // With the fault otherData: whose data the file holds.
    otherCompressor compressor();
    // The descriptor of the file, -1 while closed.
    int descriptor() const { return reader.descriptor(); }
    // Stops the decoding, waits for the thread at work on it and closes
    // the file; false when it could not be closed.
    bool close();

private:
    friend class decodePool;

    // Fills the next free block; on a pool thread, or on the caller's
    // when the pool has no thread at all.
    void fill();
    // Under the pool's lock: queued when a block is free and more may come,
    // else among the pool's hungry readers while the ring has room.
    void queueIfRoom();
    // Under the pool's lock: a free own block, else a shared one, else nullptr.
    char* takeBlock();
    // Under the pool's lock: a block that holds nothing for the reader now.
    void giveBack(char* block);
    // From one own block to the next.
    size_t ownStride() const { return fillSize + blockPadding; }

    decodePool& pool;
    gzipReader reader;
    std::unique_ptr<char[]> own;  // ownBlocks blocks, never shared
    size_t fillSize = blockSize;  // bytes filled of each block, own or shared
    char* ownFree[ownBlocks] = {};
    int ownFreeCount = 0;
    bool isHungry = false;        // in pool.hungry
    char* slots[ringSize] = {};   // the block of each slot while it is held
    size_t lengths[ringSize] = {};
    // Counted from open, under the pool's lock: produced blocks are full,
    // the reader has taken consumed of them and given back released.
    unsigned long produced = 0;
    unsigned long consumed = 0;
    unsigned long released = 0;
    bool busy = false;      // queued or at work on a thread
    bool finished = false;  // the gzipReader has ended: no block comes after produced
    gzipReader::readFault endFault = gzipReader::noFault;
    otherCompressor endCompressor = otherCompressor::none;
    std::atomic<bool> stopping{false};  // close() waits: stop between reads
    std::condition_variable changed;    // a block is full, or the work stopped
    bool opened = false;
};

#endif
