/*
 * Splits the text at its last colon into name and range, then the range at its first dash, and
 * checks each piece in turn. The region is filled in place, so after a false return it may hold
 * only some of its fields.
 */
#include "region.h"

#include "coverage_count.h"

#include <limits>

namespace {

// A position of a region: digits only, from 1 to the largest 64-bit number.
bool readRegionPosition(std::string_view digits, std::int64_t& value) {
    std::uint64_t count;
    // The upper bound keeps the cast below from turning a huge count negative.
    if (!readCount(digits, count) || count < 1 ||
        count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return false;
    value = static_cast<std::int64_t>(count);
    return true;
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
    // Without a colon, npos as the length takes the whole text.
    r.chr = text.substr(0, colon);
    if (r.chr.empty()) {
        why = "'" + r.text + "' names no chromosome";
        return false;
    }
    if (colon == std::string_view::npos) return true;
    const std::string_view range = text.substr(colon + 1);
    // With 5-10-20 the second piece is 10-20, refused for its dash.
    const size_t dash = range.find('-');
    if (dash == std::string_view::npos || !readRegionPosition(range.substr(0, dash), r.start) ||
        !readRegionPosition(range.substr(dash + 1), r.end)) {
        why = "'" + r.text + "' is not CHR or CHR:START-END with positions from 1";
        return false;
    }
    // Equal ends pass: 7-7 is one position.
    if (r.end < r.start) {
        why = "'" + r.text + "' ends before it starts";
        return false;
    }
    return true;
}
