// Holder memory: pieces of a few sizes, from the heap and then from
// regions, aligned to a cache line, never overlapping, and reused by size
// once given back.
#include "holder_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

struct piece {
    char* at;
    std::size_t bytes;
};

piece take(std::size_t bytes, int mark) {
    piece p{static_cast<char*>(takeHolderMemory(bytes)), bytes};
    std::memset(p.at, mark, bytes);
    return p;
}

void expectApartAndIntact(std::vector<piece> pieces, const std::vector<int>& marks) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(pieces[i].at) % 64, 0u) << i;
        ASSERT_EQ(pieces[i].at[0], static_cast<char>(marks[i])) << i;
        ASSERT_EQ(pieces[i].at[pieces[i].bytes - 1], static_cast<char>(marks[i])) << i;
    }
    std::sort(pieces.begin(), pieces.end(), [](const piece& a, const piece& b) { return a.at < b.at; });
    for (std::size_t i = 1; i < pieces.size(); ++i)
        ASSERT_GE(static_cast<std::size_t>(pieces[i].at - pieces[i - 1].at), pieces[i - 1].bytes);
}

}  // namespace

TEST(HolderMemory, PiecesAreAlignedApartAndReusedBySize) {
    const std::size_t sizes[] = {1344, 200, 4160};  // holders of a few kinds, unrounded
    std::vector<piece> pieces;
    std::vector<int> marks;
    for (int i = 0; i < 3000; ++i) {  // the heap's share, then several regions
        pieces.push_back(take(sizes[i % 3], 'a' + i % 26));
        marks.push_back('a' + i % 26);
    }
    expectApartAndIntact(pieces, marks);

    // Every other piece given back and taken again, by the same sizes:
    // the new pieces keep apart from the ones still held.
    for (std::size_t i = 0; i < pieces.size(); i += 2) returnHolderMemory(pieces[i].at, pieces[i].bytes);
    for (std::size_t i = 0; i < pieces.size(); i += 2) {
        pieces[i] = take(pieces[i].bytes, 'A' + static_cast<int>(i % 26));
        marks[i] = 'A' + static_cast<int>(i % 26);
    }
    expectApartAndIntact(pieces, marks);
    for (const piece& p : pieces) returnHolderMemory(p.at, p.bytes);
}
