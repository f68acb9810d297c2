// The read blocks of the line readers, for runs of thousands of inputs.
//
// A merge reads from one block per input, all side by side: with 4 KiB
// pages, 2,000 blocks of 16 KiB need more page-table entries than the
// core's TLB holds, and nearly every input of every step misses it. So
// past the first few, blocks are cut from 2 MiB regions that the kernel
// is asked to back with huge pages: 127 blocks to one TLB entry. The
// first blocks come from the ordinary heap, so a merge of a few inputs
// holds no more memory than before.
#ifndef PILOMAR_BLOCK_POOL_H
#define PILOMAR_BLOCK_POOL_H

#include <cstddef>

// Bytes of every block: 16 KiB of data and the reader's padding.
const std::size_t readBlockBytes = (std::size_t(1) << 14) + 32;

// A block of readBlockBytes bytes, filled with zeros; for any thread.
char* takeReadBlock();

// Gives back a block of takeReadBlock.
void returnReadBlock(char* block);

#endif
