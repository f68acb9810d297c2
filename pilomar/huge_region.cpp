// Huge-page regions: an aligned allocation and the kernel's advice.
#include "huge_region.h"

#include <sys/mman.h>

#include <cstdlib>

char* hugeRegions::add() {
    void* region = std::aligned_alloc(hugeRegionBytes, hugeRegionBytes);
    if (region == nullptr) return nullptr;
    madvise(region, hugeRegionBytes, MADV_HUGEPAGE);  // a hint only
    regions.push_back(static_cast<char*>(region));
    return static_cast<char*>(region);
}

bool hugeRegions::holds(const void* p) const {
    const char* at = static_cast<const char*>(p);
    for (const char* region : regions)
        if (at >= region && at < region + hugeRegionBytes) return true;
    return false;
}
