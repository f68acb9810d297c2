// Holder memory: a few pieces from the heap, then pieces of huge-page
// regions, each kept for reuse by size once given back. Under the address
// sanitizer every piece comes from the heap, where it can be watched.
#include "holder_memory.h"

#include "huge_region.h"

#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

const std::size_t lineBytes = 64;
const std::align_val_t lineAlignment{lineBytes};
const std::size_t heapPieces = 64;  // a merge of a few inputs keeps to the heap

#if defined(__SANITIZE_ADDRESS__)
const bool pooled = false;
#else
const bool pooled = true;
#endif

std::size_t roundedUp(std::size_t bytes) { return (bytes + lineBytes - 1) / lineBytes * lineBytes; }

class holderPool {
public:
    void* take(std::size_t bytes) {
        bytes = roundedUp(bytes);
        std::lock_guard<std::mutex> lock(mutex);
        if (pooled && bytes <= hugeRegionBytes) {
            void*& spare = spareOf(bytes);  // made here, where a failure may throw
            if (spare != nullptr) {
                void* piece = spare;
                spare = *static_cast<void**>(piece);
                return piece;
            }
            if (fromHeap >= heapPieces && (left >= bytes || addRegion())) {
                void* piece = next;
                next += bytes;
                left -= bytes;
                return piece;
            }
        }
        void* piece = ::operator new(bytes, lineAlignment);
        ++fromHeap;
        return piece;
    }

    // Allocates nothing: the list of the piece's size was made when it
    // was taken, and the piece itself holds the link to the next spare.
    void give(void* piece, std::size_t bytes) {
        bytes = roundedUp(bytes);
        std::lock_guard<std::mutex> lock(mutex);
        if (regions.holds(piece)) {
            void*& spare = spareOf(bytes);
            *static_cast<void**>(piece) = spare;
            spare = piece;
            return;
        }
        --fromHeap;
        ::operator delete(piece, lineAlignment);
    }

private:
    bool addRegion() {
        next = regions.add();
        left = next == nullptr ? 0 : hugeRegionBytes;
        return next != nullptr;
    }

    // The first spare piece of the size, null when none; a list is made
    // for a size not met before. Holders come in a few sizes.
    void*& spareOf(std::size_t bytes) {
        for (auto& sized : spare)
            if (sized.first == bytes) return sized.second;
        spare.emplace_back(bytes, nullptr);
        return spare.back().second;
    }

    std::mutex mutex;
    hugeRegions regions;
    std::vector<std::pair<std::size_t, void*>> spare;  // by size, the first spare piece
    char* next = nullptr;  // the unused rest of the newest region
    std::size_t left = 0;
    std::size_t fromHeap = 0;  // pieces of the heap in use
};

holderPool& pool() {
    static holderPool* const instance = new holderPool;  // never destroyed: holders may outlive statics
    return *instance;
}

}  // namespace

void* takeHolderMemory(std::size_t bytes) { return pool().take(bytes); }

void returnHolderMemory(void* memory, std::size_t bytes) { pool().give(memory, bytes); }
