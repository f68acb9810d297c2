// The summary columns of a position: one histogram pass over the inputs,
// then the median and the shares read off running sums of its bins.
#include "coverage_summary.h"

#include "decimal_text.h"

#include <algorithm>
#include <cstring>

namespace {

// The sum of the first n of the 16 bins from p; the compiler makes it a
// few vector operations.
inline std::uint32_t sum16(const std::uint32_t* p, unsigned n = 16) {
    std::uint32_t sum = 0;
    for (unsigned i = 0; i < 16; ++i) sum += i < n ? p[i] : 0;
    return sum;
}

}  // namespace

coverageSummary::coverageSummary(const std::vector<std::uint64_t>& thresholds, size_t inputs)
    : thresholds(thresholds), shareTexts(8 * (inputs + 1)) {
    // Each is 6 bytes, "0.0000" to "1.0000", copied 8 at a time.
    for (size_t k = 0; k <= inputs; ++k)
        writeFixed4(static_cast<double>(k) / static_cast<double>(inputs), &shareTexts[8 * k]);
    std::memset(bins, 0, sizeof bins);
}

std::string coverageSummary::header() const {
    std::string text = "#chrom\tpos\tmean\tmedian";
    for (const std::uint64_t x : thresholds) text += "\tover_" + std::to_string(x);
    return text + "\n";
}

size_t coverageSummary::maxColumnsLength() const {
    // A share is at most 1.0000; the last one is copied as 8 bytes.
    return 1 + fixed4MaxLength + 1 + 20 + thresholds.size() * 7 + 2;
}

// The coverage at index in sorted order.
std::uint64_t coverageSummary::median(size_t index) {
    size_t group = 0;
    while (group < groupsUsed && before[group + 1] <= index) ++group;
    if (group < groupsUsed) {
        size_t count = before[group];
        for (size_t bin = group * 16;; ++bin) {
            count += bins[bin];
            if (count > index) return bin;
        }
    }
    const auto nth = large.begin() + static_cast<std::ptrdiff_t>(index - before[groupsUsed]);
    std::nth_element(large.begin(), nth, large.end());
    return *nth;
}

// The inputs covered less than threshold.
size_t coverageSummary::below(std::uint64_t threshold) const {
    if (threshold < small) {
        const size_t group = static_cast<size_t>(threshold / 16);
        if (group >= groupsUsed) return before[groupsUsed];
        return before[group] + sum16(bins + group * 16, static_cast<unsigned>(threshold % 16));
    }
    size_t less = before[groupsUsed];
    for (const std::uint64_t coverage : large) less += coverage < threshold;
    return less;
}

char* coverageSummary::writeColumns(const std::vector<std::uint64_t>& coverages, char* out) {
    unsigned __int128 sum = 0;  // 2^64 inputs of 2^64 - 1 each still fit
    std::uint64_t top = 0;      // the highest bin in use
    for (const std::uint64_t coverage : coverages) {
        sum += coverage;
        if (coverage < small) {
            ++bins[coverage];
            top = std::max(top, coverage);
        } else {
            large.push_back(coverage);  // rare: out of the way of the loop
        }
    }
    const size_t n = coverages.size();
    *out++ = '\t';
    // A 64-bit sum converts in one instruction, a wider one by a call.
    const double total = (sum >> 64) == 0 ? static_cast<double>(static_cast<std::uint64_t>(sum))
                                          : static_cast<double>(sum);
    out = writeFixed4(total / static_cast<double>(n), out);
    *out++ = '\t';
    groupsUsed = static_cast<size_t>(top / 16 + 1);
    for (size_t group = 0; group < groupsUsed; ++group)
        before[group + 1] = before[group] + sum16(bins + group * 16);
    out = writeCount(median((n - 1) / 2), out);
    for (const std::uint64_t threshold : thresholds) {
        *out = '\t';
        std::memcpy(out + 1, &shareTexts[8 * (n - below(threshold))], 8);
        out += 7;
    }
    std::memset(bins, 0, (static_cast<size_t>(top) + 1) * sizeof bins[0]);
    large.clear();
    return out;
}
