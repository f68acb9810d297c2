#include "chromosome_order.h"

#include "line_reader.h"

#include <fstream>

namespace {

// The name a line of the order file gives; false for a line without one.
bool nameOfLine(std::string_view line, std::string_view& name) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank, even when it holds blanks: a name is never only white space.
    if (line.find_first_not_of(" \t\v\f\r") == std::string_view::npos) return false;
    if (line[0] != '@') {
        name = line.substr(0, line.find('\t'));
        return true;
    }
    if (line.substr(0, 4) != "@SQ\t") return false;
    for (size_t at = 3; at != std::string_view::npos; at = line.find('\t', at + 1)) {
        const std::string_view field = line.substr(at + 1, line.find('\t', at + 1) - at - 1);
        if (field.substr(0, 3) == "SN:") {
            name = field.substr(3);
            return true;
        }
    }
    return false;
}

}  // namespace

bool chromosomeOrder::load(const std::string& fileName, std::string& why) {
    file = fileName;
    ranks.clear();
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
        if (!nameOfLine(line, name)) continue;
        const int rank = static_cast<int>(ranks.size());
        if (!ranks.emplace(std::string(name), rank).second) {
            why = "error in order file " + fileName + " line " + std::to_string(number) +
                  ": chromosome " + std::string(name) + " is listed twice";
            return false;
        }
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
