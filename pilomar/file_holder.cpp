// tokenize, the general field splitter of the line reader; it finds
// separators with findShort, like the reader's own fast split.
#include "file_holder.h"

#include "short_bytes.h"

namespace {

const char* findDelimiter(const char* from, const char* end, std::string_view delimiters) {
    if (delimiters.size() == 1) return findShort(from, end, delimiters[0]);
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
