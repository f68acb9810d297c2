/*
 * Turns one position's coverages into a mean, a lower median and threshold shares. One pass over
 * the records adds up the sum and fills the histogram, the list of large coverages and the
 * threshold bins; the columns are then worked out from those. The tallies are members kept between
 * calls, so each is emptied once its column is done and the next position starts from zero.
 */
#include "coverage_summary.h"

#include "decimal_text.h"

#include <algorithm>
#include <cstring>

coverageSummary::coverageSummary(const std::vector<std::uint64_t>& thresholds)
    : thresholds(thresholds), reachedOf(small), reached(thresholds.size() + 1) {
    // A coverage equal to a threshold reaches it: with thresholds 10 and 20, coverage 10 gives 1
    // and 25 gives 2.
    for (unsigned c = 0; c < small; ++c)
        reachedOf[c] = static_cast<std::uint32_t>(
            std::upper_bound(thresholds.begin(), thresholds.end(), std::uint64_t(c)) - thresholds.begin());
    std::memset(fine, 0, sizeof fine);
    std::memset(coarse, 0, sizeof coarse);
}

std::string coverageSummary::header() const {
    std::string text = "#chrom\tpos\tmean\tmedian";
    for (const std::uint64_t x : thresholds) text += "\tover_" + std::to_string(x);
    return text + "\n";
}

size_t coverageSummary::maxColumnsLength() const {
    // A share is at most 1.0000.
    return 1 + fixed4MaxLength + 1 + 20 + thresholds.size() * 7;
}

// Kept out of the loop: coverages this high are rare.
void coverageSummary::addLarge(std::uint64_t coverage) {
    large.push_back(coverage);
    ++reached[static_cast<size_t>(std::upper_bound(thresholds.begin(), thresholds.end(), coverage) -
                                  thresholds.begin())];
}

// The coverage at index in sorted order; clears the histogram on the way.
std::uint64_t coverageSummary::median(size_t index) {
    size_t below = 0, group = 0;
    const size_t groups = small / 16;
    while (group < groups && below + coarse[group] <= index) below += coarse[group++];
    std::uint64_t value;
    if (group < groups) {
        // This group's count carries the total past index, so the walk over its bins stops inside
        // it without a bound.
        size_t bin = group * 16;
        while (below + fine[bin] <= index) below += fine[bin++];
        value = bin;
    } else {
        // Every histogram coverage sorts before the large ones, so below is subtracted to get the
        // rank among them.
        const auto nth = large.begin() + static_cast<std::ptrdiff_t>(index - below);
        std::nth_element(large.begin(), nth, large.end());
        value = *nth;
    }
    std::memset(fine, 0, sizeof fine);
    std::memset(coarse, 0, sizeof coarse);
    large.clear();
    return value;
}

char* coverageSummary::writeColumns(const vecCovRegister& records, char* out) {
    unsigned __int128 sum = 0;  // 2^64 inputs of 2^64 - 1 each still fit
    for (const covRegister& record : records) {
        const std::uint64_t coverage = record.state == CRVALID ? record.count : 0;
        sum += coverage;
        if (coverage < small) {
            ++fine[coverage];
            ++coarse[coverage / 16];
            ++reached[reachedOf[coverage]];
        } else {
            addLarge(coverage);
        }
    }
    const size_t n = records.size();
    const double inputs = static_cast<double>(n);
    *out++ = '\t';
    out = writeFixed4(static_cast<double>(sum) / inputs, out);
    *out++ = '\t';
    // Four inputs give index 1, the lower middle one.
    out = writeCount(median((n - 1) / 2), out);
    // Those that reach threshold i are those that reach more than i.
    size_t below = 0;
    // Coverages 5, 15 and 25 with thresholds 10 and 20 leave one input in each bin, so the shares
    // are 2/3 and 1/3.
    for (size_t i = 0; i < thresholds.size(); ++i) {
        below += reached[i];
        reached[i] = 0;
        *out++ = '\t';
        out = writeFixed4(static_cast<double>(n - below) / inputs, out);
    }
    reached.back() = 0;
    return out;
}
