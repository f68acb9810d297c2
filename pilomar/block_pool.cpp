// The read-block pool: a few heap blocks, then 2 MiB regions advised to
// be huge pages, cut into blocks that are reused when given back.
#include "block_pool.h"

#include "huge_region.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

const std::size_t blocksPerRegion = hugeRegionBytes / readBlockBytes;
const std::size_t heapBlocks = 64;  // taken from the heap before any region

class blockPool {
public:
    char* take() {
        std::lock_guard<std::mutex> lock(mutex);
        if (!spare.empty()) {
            char* block = spare.back();
            spare.pop_back();
            return block;
        }
        if (fromHeap < heapBlocks) {
            ++fromHeap;
            return new char[readBlockBytes];
        }
        if (left == 0 && !addRegion()) return new char[readBlockBytes];
        char* block = next;
        next += readBlockBytes;
        --left;
        return block;
    }

    void give(char* block) {
        std::lock_guard<std::mutex> lock(mutex);
        if (regions.holds(block)) {
            spare.push_back(block);
        } else {
            if (fromHeap > 0) --fromHeap;
            delete[] block;
        }
    }

private:
    // A run has a region for every 127 inputs. False when there is no
    // memory for one: the heap's own failure handling then takes over.
    bool addRegion() {
        next = regions.add();
        left = next == nullptr ? 0 : blocksPerRegion;
        return next != nullptr;
    }

    std::mutex mutex;
    hugeRegions regions;
    std::vector<char*> spare;  // blocks of regions, given back
    char* next = nullptr;      // the next block of the newest region
    std::size_t left = 0;      // blocks left there
    std::size_t fromHeap = 0;
};

blockPool& pool() {
    static blockPool* const instance = new blockPool;  // never destroyed: readers outlive statics
    return *instance;
}

}  // namespace

char* takeReadBlock() {
    char* block = pool().take();
    std::memset(block, 0, readBlockBytes);
    return block;
}

void returnReadBlock(char* block) { pool().give(block); }
