// Huge-page regions: an aligned allocation and the kernel's advice.
#include "huge_region.h"

#include <sys/mman.h>

#include <cstdlib>

char* newHugeRegion() {
    void* region = std::aligned_alloc(hugeRegionBytes, hugeRegionBytes);
    if (region == nullptr) return nullptr;
    madvise(region, hugeRegionBytes, MADV_HUGEPAGE);  // a hint only
    return static_cast<char*>(region);
}
