// Field splitting for the line reader. tokenize is the general splitter;
// splitThreeFields is the walk's fast form of tokenize plus the
// three-field rule; both find separators with findShort.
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

bool splitThreeFields(std::string_view line, std::string_view (&fields)[3]) {
    const char* p = line.data();
    const char* const end = p + line.size();
    for (int i = 0; i < 2; ++i) {
        const char* tab = findShort(p, end, '\t');
        if (tab == end) return false;
        fields[i] = std::string_view(p, static_cast<size_t>(tab - p));
        p = tab + 1;
    }
    if (findShort(p, end, '\t') != end) return false;
    fields[2] = std::string_view(p, static_cast<size_t>(end - p));
    return true;
}
