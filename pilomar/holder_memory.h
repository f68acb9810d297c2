// The memory of the file holders, for runs of thousands of inputs.
//
// Every step of the walk reads every input's line reader, which lives in
// the input's holder. From the ordinary heap, the holders of 2,000 inputs
// lie on a thousand pages, and a step then misses the TLB for nearly each
// input. So past the first few, holders are cut from huge-page regions
// (huge_region.h), and the memory of a holder deleted is kept for the next
// one of its size: the regions of a run of many regions stay as many as
// its inputs need at once. Every piece is aligned to a cache line.
#ifndef PILOMAR_HOLDER_MEMORY_H
#define PILOMAR_HOLDER_MEMORY_H

#include <cstddef>

// bytes of memory for a holder; throws std::bad_alloc as operator new does.
void* takeHolderMemory(std::size_t bytes);

// Gives back memory of takeHolderMemory(bytes).
void returnHolderMemory(void* memory, std::size_t bytes);

#endif
