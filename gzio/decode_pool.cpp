// One mutex, the pool's, guards the queue and the ring state of every
// reader: a block is handed over a few times per 128 KiB, so one lock costs
// nothing next to the decoding, and one lock leaves no order to get wrong.
// The gzipReader and the block being filled are touched only by the one
// thread at work on the reader, outside the lock; the lock taken before and
// after each fill orders that work with the reader's own thread.
// A reader's blocks are those of its ring from released to produced, and
// the one being filled: every other block is free, its own or the pool's.
// Only the thread that lingers for work reads anything off the lock: a hint
// that work may be queued, which it then looks for under the lock.
#include "decode_pool.h"

#include "output_guard.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

namespace {
const int lingerMicroseconds = 50;
}  // namespace

decodePool::decodePool(int threads)
    : maxThreads(threads),
      budget(std::min(prefetchReader::sharedMost,
                      prefetchReader::sharedPerThread * static_cast<size_t>(std::max(threads, 1)))) {}

decodePool::~decodePool() {
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
        maybeReady = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads) thread.join();
}

int decodePool::threadCount() {
    std::lock_guard<std::mutex> hold(lock);
    return static_cast<int>(threads.size());
}

size_t decodePool::readerOpened() {
    std::lock_guard<std::mutex> hold(lock);
    const size_t before = readersOpened++;
    if (static_cast<int>(threads.size()) >= maxThreads) return before;
    try {
        // Only the main thread takes the stop signals (output_guard.h).
        stopSignalsHeld held;
        threads.emplace_back(&decodePool::work, this);
    } catch (const std::system_error&) {
        // No thread to spare: the readers fill their blocks on their own
        // thread while the pool has none.
    }
    return before;
}

// A thread at work takes the next reader as it finishes, so one more is
// woken only when the queue outgrows the threads awake (with thousands of
// readers, waking a thread for every block handed back cost a sleep and a
// wake-up per block). Only the thread that takes a reader wakes that one:
// the one who queues (mostly the walk, handing a block back) wakes a thread
// only when none is awake, so the walk's thread seldom pays for it (32 gzip
// inputs on 8 threads took longer than on 2, the walk waking most fills).
void decodePool::queue(prefetchReader* reader) {
    ready.push_back(reader);
    maybeReady.store(true, std::memory_order_release);
    if (idle > 0 && idle == threads.size()) wake.notify_one();
}

char* decodePool::takeShared() {
    if (!spare.empty()) {
        char* const block = spare.back().release();
        spare.pop_back();
        return block;
    }
    if (made >= budget) return nullptr;
    // Short of memory, the readers go on with their own blocks alone.
    char* const block = new (std::nothrow) char[prefetchReader::blockBytes];
    if (block != nullptr) ++made;
    return block;
}

void decodePool::giveShared(char* block) {
    spare.emplace_back(block);
    while (!spare.empty() && !hungry.empty()) {
        prefetchReader* const reader = hungry.front();
        hungry.pop_front();
        reader->isHungry = false;
        reader->queueIfRoom();
    }
}

// Readers come back for a block every few microseconds when their blocks
// are quick to fill (the members of BGZF inputs, decoded once and handed
// out in pieces), and waking a sleeping thread for each costs the one who
// queues it more than the fill: one thread stays awake a while instead,
// counted as awake, so that queue() wakes no other for the first reader.
void decodePool::linger() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(lingerMicroseconds);
    for (unsigned spin = 1; !maybeReady.load(std::memory_order_acquire); ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (spin % 64 == 0 && std::chrono::steady_clock::now() >= until) return;
    }
}

void decodePool::work() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        if (ready.empty() && !stopping && !lingering) {
            lingering = true;
            hold.unlock();
            linger();
            hold.lock();
            lingering = false;
        }
        ++idle;
        wake.wait(hold, [this] { return stopping || !ready.empty(); });
        --idle;
        if (stopping) return;
        prefetchReader* reader = ready.front();
        ready.pop_front();
        maybeReady.store(!ready.empty(), std::memory_order_relaxed);
        const bool another = idle > 0 && ready.size() > threads.size() - idle - 1;
        hold.unlock();
        if (another) wake.notify_one();
        reader->fill();
        hold.lock();
    }
}

bool prefetchReader::open(const char* name) {
    if (opened || !reader.open(name)) return false;
    // Past the first few readers of a pool, each would hold 64 KiB of a
    // long member of its own: thousands of them decode the start of each
    // long member twice instead, on the pool's threads. Past a few hundred
    // they also fill blocks of half the size: their line reader reads in
    // the blocks, and a merge of that many inputs takes long to read any
    // one input's block, so that two small ones keep it fed.
    const size_t before = pool.readerOpened();
    const size_t fill = before >= smallBlocksFrom ? smallBlockSize : blockSize;
    if (fill != fillSize) own.reset();
    fillSize = fill;
    if (!own) own.reset(new char[ownBlocks * ownStride()]);
    for (ownFreeCount = 0; ownFreeCount < ownBlocks; ++ownFreeCount)
        ownFree[ownFreeCount] = own.get() + ownFreeCount * ownStride();
    produced = consumed = released = 0;
    busy = finished = false;
    endFault = gzipReader::noFault;
    endCompressor = otherCompressor::none;
    stopping = false;
    opened = true;
    reader.decodeLongMembersTwice(before >= heldReaders);
    std::lock_guard<std::mutex> hold(pool.lock);
    queueIfRoom();
    return true;
}

void prefetchReader::queueIfRoom() {
    if (busy || finished || stopping || pool.threads.empty()) return;
    if (produced - released >= static_cast<unsigned long>(ringSize)) return;
    char* const block = takeBlock();
    if (block == nullptr) {
        if (!isHungry) {
            isHungry = true;
            pool.hungry.push_back(this);
        }
        return;
    }
    slots[produced % ringSize] = block;
    busy = true;
    pool.queue(this);
}

char* prefetchReader::takeBlock() {
    if (ownFreeCount > 0) return ownFree[--ownFreeCount];
    return pool.takeShared();
}

void prefetchReader::giveBack(char* block) {
    for (int i = 0; i < ownBlocks; ++i) {
        if (block == own.get() + i * ownStride()) {
            ownFree[ownFreeCount++] = block;
            return;
        }
    }
    pool.giveShared(block);
}

void prefetchReader::fill() {
    for (;;) {
        // Only this work moves produced, so its slot stays free meanwhile.
        const size_t slot = produced % ringSize;
        char* const to = slots[slot];
        size_t filled = 0;
        long got = 1;
        while (filled < fillSize && !stopping.load(std::memory_order_relaxed)) {
            got = reader.read(to + filled, fillSize - filled);
            if (got <= 0) break;
            filled += static_cast<size_t>(got);
        }
        std::lock_guard<std::mutex> hold(pool.lock);
        if (filled > 0) {
            lengths[slot] = filled;
            ++produced;
        } else {
            giveBack(to);
        }
        if (got <= 0) {
            finished = true;
            endFault = reader.fault();
            endCompressor = reader.compressor();
        }
        changed.notify_all();
        // A pool thread goes on while a block is at hand and no other reader
        // waits: a hand-over per run of blocks, not per block, and a reader
        // queued behind waits for one block, not a run. The caller decodes
        // only what it reads.
        if (!finished && !stopping && !pool.threads.empty() && pool.ready.empty() &&
            produced - released < static_cast<unsigned long>(ringSize)) {
            char* const block = takeBlock();
            if (block != nullptr) {
                slots[produced % ringSize] = block;
                continue;
            }
        }
        busy = false;
        queueIfRoom();
        return;
    }
}

size_t prefetchReader::next(char*& data) {
    if (!opened) return 0;
    std::unique_lock<std::mutex> hold(pool.lock);
    if (consumed > released) {  // the block handed out last is read
        giveBack(slots[released % ringSize]);
        released = consumed;
        // Back to a thread once half the ring is read, or at once while
        // the reader holds little: fewer wake-ups, never a starved reader.
        if (produced - released <= static_cast<unsigned long>(ringSize / 2)) queueIfRoom();
    }
    for (;;) {
        if (produced > consumed) {
            const size_t slot = consumed % ringSize;
            ++consumed;
            data = slots[slot];
            return lengths[slot];
        }
        if (finished) return 0;
        if (!busy) {  // the pool has no thread: decode here
            // Nothing is held nor being filled, so the own blocks are free.
            slots[produced % ringSize] = ownFree[--ownFreeCount];
            busy = true;
            hold.unlock();
            fill();
            hold.lock();
            continue;
        }
        changed.wait(hold);
    }
}

gzipReader::readFault prefetchReader::fault() {
    std::lock_guard<std::mutex> hold(pool.lock);
    return endFault;
}

otherCompressor prefetchReader::compressor() {
    std::lock_guard<std::mutex> hold(pool.lock);
    return endCompressor;
}

bool prefetchReader::close() {
    if (!opened) return false;
    stopping = true;
    {
        std::unique_lock<std::mutex> hold(pool.lock);
        auto queued = std::find(pool.ready.begin(), pool.ready.end(), this);
        if (queued != pool.ready.end()) {  // not yet taken by a thread
            pool.ready.erase(queued);
            giveBack(slots[produced % ringSize]);  // the block it was to fill
            busy = false;
        }
        changed.wait(hold, [this] { return !busy; });
        if (isHungry) {
            pool.hungry.erase(std::find(pool.hungry.begin(), pool.hungry.end(), this));
            isHungry = false;
        }
        for (unsigned long held = released; held < produced; ++held) giveBack(slots[held % ringSize]);
        released = consumed = produced;
    }
    opened = false;
    return reader.close();
}
