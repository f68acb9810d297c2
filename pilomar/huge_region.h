// 2 MiB regions of memory that the kernel is asked to back with huge pages.
//
// A merge of thousands of inputs touches a little of each input's memory
// at every step: spread over 4 KiB pages, that is more page-table entries
// than the core's TLB holds. Cut from one huge page, a few thousand such
// pieces take one entry.
#ifndef PILOMAR_HUGE_REGION_H
#define PILOMAR_HUGE_REGION_H

#include <cstddef>
#include <vector>

const std::size_t hugeRegionBytes = std::size_t(2) << 20;

// The regions of one pool. They live as long as the program: a piece may
// be given back at any time, and a pool needs few of them.
class hugeRegions {
public:
    // A new region of hugeRegionBytes, aligned to its size; null when there
    // is no memory for one. Without huge pages it is plain memory.
    char* add();
    // Whether p lies in one of the regions.
    bool holds(const void* p) const;

private:
    std::vector<char*> regions;
};

#endif
