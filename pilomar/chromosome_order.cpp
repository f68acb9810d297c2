#include "chromosome_order.h"

#include "line_reader.h"

#include <fstream>

namespace {

// A length: 1 to 18 digits, so that it fits 64 bits; false for any other text.
bool lengthOfText(std::string_view text, std::int64_t& length) {
    if (text.empty() || text.size() > 18) return false;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    length = value;
    return true;
}

// The tab-separated fields of line after the first.
std::vector<std::string_view> laterFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (size_t at = line.find('\t'); at != std::string_view::npos; at = line.find('\t', at + 1))
        fields.push_back(line.substr(at + 1, line.find('\t', at + 1) - at - 1));
    return fields;
}

// A .fai line: the name, then four or five whole numbers, the first the length.
std::int64_t faiLength(std::string_view line) {
    const std::vector<std::string_view> fields = laterFields(line);
    if (fields.size() != 4 && fields.size() != 5) return chromosomeOrder::noLength;
    std::int64_t length = chromosomeOrder::noLength, number;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!lengthOfText(fields[i], number)) return chromosomeOrder::noLength;
        if (i == 0) length = number;
    }
    return length;
}

// The name a line of the order file gives, and its length where the line
// gives one (noLength otherwise); false for a line without a name.
bool nameOfLine(std::string_view line, std::string_view& name, std::int64_t& length) {
    length = chromosomeOrder::noLength;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank, even when it holds blanks: a name is never only white space.
    if (line.find_first_not_of(" \t\v\f\r") == std::string_view::npos) return false;
    if (line[0] != '@') {
        name = line.substr(0, line.find('\t'));
        length = faiLength(line);
        return true;
    }
    if (line.substr(0, 4) != "@SQ\t") return false;
    bool named = false;
    for (const std::string_view field : laterFields(line)) {
        if (!named && field.substr(0, 3) == "SN:") {
            name = field.substr(3);
            named = true;
        } else if (field.substr(0, 3) == "LN:" && !lengthOfText(field.substr(3), length)) {
            length = chromosomeOrder::noLength;
        }
    }
    return named;
}

}  // namespace

bool chromosomeOrder::load(const std::string& fileName, std::string& why) {
    file = fileName;
    ranks.clear();
    lengths.clear();
    std::ifstream in(fileName);
    if (!in) {
        why = "error opening order file " + fileName;
        return false;
    }
    // The inputs' reader, with their cap on a line: a file without line
    // feeds (/dev/zero) cannot take all memory. Its bytes are read as
    // they stand, whatever they start with, as before.
    lineReader lines(in, lineReader::anyText);
    for (;;) {
        const std::string_view line = lines.next();
        if (lines.state() & std::ios::failbit) break;
        const std::uint64_t number = lines.lineCount();
        std::string_view name;
        std::int64_t length;
        if (!nameOfLine(line, name, length)) continue;
        const int rank = static_cast<int>(ranks.size());
        if (!ranks.emplace(std::string(name), rank).second) {
            why = "error in order file " + fileName + " line " + std::to_string(number) +
                  ": chromosome " + std::string(name) + " is listed twice";
            return false;
        }
        lengths.push_back(length);
    }
    if (lines.fault() == lineReader::lineTooLong) {
        why = "error in order file " + fileName + " line " + std::to_string(lines.lineCount() + 1) +
              ": line longer than " + std::to_string(lineReader::maxLineLength) + " bytes";
        return false;
    }
    if (lines.state() & std::ios::badbit) {
        why = "error reading order file " + fileName;
        return false;
    }
    if (ranks.empty()) {
        why = "error in order file " + fileName + ": it names no chromosome";
        return false;
    }
    return true;
}

int chromosomeOrder::rankOf(std::string_view name) const {
    const auto found = ranks.find(std::string(name));
    return found == ranks.end() ? -1 : found->second;
}
