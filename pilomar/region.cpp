#include "region.h"

#include <charconv>

namespace {

// A position of a region: digits only, from 1 to the largest 64-bit number.
bool readPosition(std::string_view digits, std::int64_t& value) {
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return false;
    const char* end = digits.data() + digits.size();
    const auto read = std::from_chars(digits.data(), end, value);
    return read.ec == std::errc() && read.ptr == end && value >= 1;
}

}  // namespace

bool parseRegion(std::string_view text, region& r, std::string& why) {
    r = region();
    r.text = text;
    if (text.empty()) {
        why = "the region is empty";
        return false;
    }
    const size_t colon = text.rfind(':');
    r.chr = text.substr(0, colon);
    if (r.chr.empty()) {
        why = "'" + r.text + "' names no chromosome";
        return false;
    }
    if (colon == std::string_view::npos) return true;
    const std::string_view range = text.substr(colon + 1);
    const size_t dash = range.find('-');
    if (dash == std::string_view::npos || !readPosition(range.substr(0, dash), r.start) ||
        !readPosition(range.substr(dash + 1), r.end)) {
        why = "'" + r.text + "' is not CHR or CHR:START-END with positions from 1";
        return false;
    }
    if (r.end < r.start) {
        why = "'" + r.text + "' ends before it starts";
        return false;
    }
    return true;
}
