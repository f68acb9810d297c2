// region: a part of one chromosome that a run is limited to, as given on
// the command line: CHR (the whole chromosome) or CHR:START-END, with
// 1-based inclusive positions, the numbers the tables hold.
//
// The text after the last colon must be START-END, so a name that holds
// a colon can only be given with its range.
#ifndef PILOMAR_REGION_H
#define PILOMAR_REGION_H

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

struct region {
    std::string text;  // as given
    std::string chr;
    // CHR alone starts at 0, as the walk of a chromosome does.
    std::int64_t start = 0;
    std::int64_t end = std::numeric_limits<std::int64_t>::max();
};

// Reads text into r; false, with the reason in why, when it is neither
// form, a position is not a number from 1 up, or END lies before START.
bool parseRegion(std::string_view text, region& r, std::string& why);

#endif
