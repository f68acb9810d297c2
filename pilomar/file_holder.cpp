// Field splitting for the line reader: memchr finds the next separator
// when there is a single one, which is the only case the reader uses.
#include "file_holder.h"

#include <cstring>

namespace {

const char* findDelimiter(const char* from, const char* end, const std::string& delimiters) {
    if (delimiters.size() == 1) {
        const void* hit = std::memchr(from, delimiters[0], static_cast<size_t>(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    }
    for (const char* p = from; p != end; ++p)
        if (delimiters.find(*p) != std::string::npos) return p;
    return end;
}

}  // namespace

void tokenize(const std::string& str, vecString& tokens, const std::string& delimiters,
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
