#include "chromosome_order.h"

#include <fstream>

namespace {

// The name a line of the order file gives; false for a line without one.
bool nameOfLine(std::string_view line, std::string_view& name) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return false;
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
    std::string line;
    for (unsigned long number = 1; std::getline(in, line); ++number) {
        std::string_view name;
        if (!nameOfLine(line, name)) continue;
        const int rank = static_cast<int>(ranks.size());
        if (!ranks.emplace(std::string(name), rank).second) {
            why = "error in order file " + fileName + " line " + std::to_string(number) +
                  ": chromosome " + std::string(name) + " is listed twice";
            return false;
        }
    }
    if (in.bad()) {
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
