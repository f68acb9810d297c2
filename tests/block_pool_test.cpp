// The pool's blocks: zeroed, never overlapping, the same whether they come
// from the heap or from a region, and reused once given back.
#include "block_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

TEST(BlockPool, BlocksAreZeroedAndApart) {
    std::vector<char*> blocks;
    for (int i = 0; i < 400; ++i) {  // the heap's share and then three regions
        char* block = takeReadBlock();
        for (std::size_t j = 0; j < readBlockBytes; j += 511) ASSERT_EQ(block[j], 0) << i;
        ASSERT_EQ(block[readBlockBytes - 1], 0) << i;
        std::memset(block, 'a' + i % 26, readBlockBytes);  // every byte is writable
        blocks.push_back(block);
    }
    std::vector<char*> sorted = blocks;
    std::sort(sorted.begin(), sorted.end(), std::less<char*>());
    for (std::size_t i = 1; i < sorted.size(); ++i)
        ASSERT_GE(static_cast<std::size_t>(sorted[i] - sorted[i - 1]), readBlockBytes);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        ASSERT_EQ(blocks[i][readBlockBytes / 2], 'a' + static_cast<int>(i % 26)) << i;
    for (char* block : blocks) returnReadBlock(block);
    // Given back and taken again: zeroed once more.
    for (int i = 0; i < 400; ++i) {
        char* block = takeReadBlock();
        ASSERT_EQ(block[readBlockBytes / 2], 0);
        blocks[i] = block;
    }
    for (char* block : blocks) returnReadBlock(block);
}
