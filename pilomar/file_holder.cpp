// Field splitting for the line reader. tokenize is the general splitter;
// splitThreeFields is the walk's fast form of tokenize plus the
// three-field rule, scanning eight bytes at a time for the tabs.
#include "file_holder.h"

#include <cstdint>
#include <cstring>

namespace {

const char* findDelimiter(const char* from, const char* end, std::string_view delimiters) {
    if (delimiters.size() == 1) {
        if (from == end) return end;
        const void* hit = std::memchr(from, delimiters[0], static_cast<size_t>(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    }
    for (const char* p = from; p != end; ++p)
        if (delimiters.find(*p) != std::string::npos) return p;
    return end;
}

}  // namespace

void tokenize(std::string_view str, vecString& tokens, const std::string& delimiters,
              bool trimEmpty) {
    const char* end = str.data() + str.size();
    const char* field = str.data();
    for (;;) {
        const char* stop = findDelimiter(field, end, delimiters);
        if (!trimEmpty || stop != field) tokens.emplace_back(field, stop);
        if (stop == end) return;
        field = stop + 1;
    }
}

namespace {

// The first tab in [p, end), or end. Eight bytes are tested at a time
// with the classic zero-byte trick: fields are a few bytes long, too short
// for a memchr call to pay off.
const char* findTab(const char* p, const char* end) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const std::uint64_t ones = 0x0101010101010101ULL;
    const std::uint64_t highs = 0x8080808080808080ULL;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        word ^= ones * '\t';  // tab bytes become zero
        const std::uint64_t zeros = (word - ones) & ~word & highs;
        if (zeros != 0) return p + __builtin_ctzll(zeros) / 8;
    }
#endif
    while (p != end && *p != '\t') ++p;
    return p;
}

}  // namespace

bool splitThreeFields(std::string_view line, std::string_view (&fields)[3]) {
    const char* p = line.data();
    const char* const end = p + line.size();
    for (int i = 0; i < 2; ++i) {
        const char* tab = findTab(p, end);
        if (tab == end) return false;
        fields[i] = std::string_view(p, static_cast<size_t>(tab - p));
        p = tab + 1;
    }
    if (findTab(p, end) != end) return false;
    fields[2] = std::string_view(p, static_cast<size_t>(end - p));
    return true;
}
