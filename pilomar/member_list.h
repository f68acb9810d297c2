// listMembers: where the members of a BGZF file begin, in the file and in
// its text, read off their headers and trailers without decoding them.
//
// Each BGZF member says its own size (the BC field of its header) and its
// text's (the last four bytes), so a file's members can be listed at the
// cost of reading a few bytes of each: threads can then start decoding at
// members far apart, knowing where in the text each of them begins. The
// list is only a plan: what a reader then decodes is checked as always.
#ifndef PILOMAR_MEMBER_LIST_H
#define PILOMAR_MEMBER_LIST_H

#include <cstdint>
#include <vector>

struct memberStart {
    std::uint64_t file;  // its first byte in the file
    std::uint64_t text;  // its text's first byte, counted from the first member listed
    bool empty;          // it holds no text
};

// The members of the file on fd from the one at byte from on, to its end
// or past the member that holds byte until, and last where the last one
// listed ends. False when a member's header is not BGZF's or the file
// ends inside one.
bool listMembers(int fd, std::uint64_t from, std::uint64_t until, std::vector<memberStart>& list);

#endif
