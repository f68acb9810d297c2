// The lines of a run input, checked and turned into runs. Only a run's
// first line read is work here: the positions inside a run are the walk's
// own count (covheap's readHead).
#include "run_input.h"

#include "coverage_count.h"
#include "short_bytes.h"
#include "shown_text.h"

#include <cstdint>
#include <limits>

namespace {

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

// A UCSC header line, or a comment: a word, then a blank or nothing.
bool isRunHeader(std::string_view line) {
    if (line.empty() || line == "\r" || line[0] == '#') return true;
    for (std::string_view word : {std::string_view("track"), std::string_view("browser")}) {
        if (line.substr(0, word.size()) != word) continue;
        if (line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t')
            return true;
    }
    return false;
}

namespace {

// The four fields of a line of at most 32 bytes, found in one look at
// them; false for any other line. The reader's buffer holds 32 readable
// bytes from any line's start.
bool splitShort(std::string_view line, std::string_view (&fields)[4]) {
    const size_t n = line.size();
    if (n > 32) return false;
    const char* const p = line.data();
    std::uint32_t tabs = match32(p, '\t');
    if (n < 32) tabs &= (std::uint32_t(1) << n) - 1;
    const std::uint32_t second = tabs & (tabs - 1), third = second & (second - 1);
    if (tabs == 0 || second == 0 || third == 0 || (third & (third - 1)) != 0) return false;
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t tab = static_cast<size_t>(__builtin_ctz(tabs));
        fields[i] = std::string_view(p + from, tab - from);
        from = tab + 1;
        tabs &= tabs - 1;
    }
    fields[3] = std::string_view(p + from, n - from);
    return true;
}

// Digits only, as a position of a table may be at most. The field lies in
// the reader's buffer, followed by eight readable bytes at least.
bool notRunNumber(std::string_view text, const char* what, std::string& why);

HOT_INLINE bool runNumber(std::string_view text, const char* what, std::uint64_t& value, std::string& why) {
    if (readPaddedCount(text, value) &&
        value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return true;
    return notRunNumber(text, what, why);
}

// Why text is no run number: false, always.
bool notRunNumber(std::string_view text, const char* what, std::string& why) {
    bool digits = !text.empty();
    for (const char c : text) digits = digits && c >= '0' && c <= '9';
    why = std::string("run ") + what + " " + shownText(text) + (digits ? " is out of range" : " is not a number");
    return false;
}

}  // namespace

bool isRunName(std::string_view name) {
    for (std::string_view gzip : {std::string_view(".gz"), std::string_view(".bgz")}) {
        if (endsWith(name, gzip)) {
            name.remove_suffix(gzip.size());
            break;
        }
    }
    return endsWith(name, ".bed") || endsWith(name, ".bedgraph") || endsWith(name, ".bg");
}

int runNames::numberOf(std::string_view name) {
    const int next = static_cast<int>(numbers.size());
    return numbers.emplace(std::string(name), next).first->second;
}

runInput::outcome runInput::nextLine(std::string_view (&fields)[4], std::string& why) {
    for (;;) {
        const std::string_view line = lines.next();
        // A last line without a line feed comes with eofbit alone.
        if (lines.state() & std::ios::failbit) return noLine;
        if (isRunHeader(line)) continue;
        if (splitShort(line, fields)) return gotLine;
        const char* p = line.data();
        const char* const end = p + line.size();
        int count = 0;
        for (;;) {
            const char* stop = findShort(p, end, '\t');
            if (count < 4) fields[count] = std::string_view(p, static_cast<size_t>(stop - p));
            ++count;
            if (stop == end) break;
            p = stop + 1;
        }
        if (count == 4) return gotLine;
        why = "not a run: " + std::to_string(count) + (count == 1 ? " field" : " fields") +
              " where a run has 4 (chromosome, start, end, coverage, separated by tabs)";
        return badLine;
    }
}

bool runInput::takeRun(const std::string_view (&fields)[4], uint64l_t& first, std::string& why) {
    std::uint64_t start = 0, end = 0;
    if (!runNumber(fields[1], "start", start, why) || !runNumber(fields[2], "end", end, why))
        return false;
    if (end <= start) {
        why = "run end " + std::to_string(end) + " is not after its start " + std::to_string(start);
        return false;
    }
    first = start + 1;
    last = end;
    return true;
}

bool runInput::enterChromosome(std::string_view chr, std::string& why) {
    if (inChromosome && chr == current) return true;
    if (inChromosome) {
        const size_t left = static_cast<size_t>(names.numberOf(current));
        if (left >= done.size()) done.resize(left + 1);
        done[left] = true;
    }
    const size_t number = static_cast<size_t>(names.numberOf(chr));
    if (number < done.size() && done[number]) {
        why = "chromosome " + shownText(chr) + " comes back after chromosome " + shownText(current) +
              " (the runs of a chromosome must come in one block)";
        return false;
    }
    current.assign(chr.data(), chr.size());
    inChromosome = true;
    return true;
}

runInput* runInputs::add(const std::string& name, lineReader& lines) {
    if (!all && !isRunName(name)) return nullptr;
    inputs.emplace_back(new runInput(lines, names));
    return inputs.back().get();
}
