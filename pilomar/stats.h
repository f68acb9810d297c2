// stats: the summary accumulator, a sum, a count and a variance.
//
// The merge adds nothing to it, so its summary always shows the empty
// accumulator; the mean of nothing is the positive quiet NaN, spelled
// out rather than computed, since 0.0/0.0 carries the sign bit on x86.
#ifndef PILOMAR_STATS_H
#define PILOMAR_STATS_H

#include "types.h"

#include <cmath>
#include <limits>

class stats {
public:
    int getSum() const { return static_cast<int>(sum); }
    int getCount() const { return static_cast<int>(count); }
    udou64_t avg() const {
        if (count == 0) return std::numeric_limits<udou64_t>::quiet_NaN();
        return static_cast<udou64_t>(sum) / static_cast<udou64_t>(count);
    }
    udou64_t getVar() const { return var; }
    udou64_t gatStdDev() const {
        return count == 0 ? 0.0 : std::sqrt(var / static_cast<udou64_t>(count));
    }

private:
    uint64l_t sum = 0;
    uint64l_t count = 0;
    udou64_t var = 0.0;
};

#endif
