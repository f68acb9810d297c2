// coverageSummary: the summary columns of one position across all inputs.
//
// The mean, the lower median, and for each threshold the share of inputs
// covered at least that much. Per input the work is an increment:
// coverages below 256 (nearly all of them) go to a histogram of 256 bins,
// and the median and the shares are then read off the bins' running sums
// in groups of 16, never by sorting. Coverages of 256 and more are
// kept aside and selected among only when the median lies there. A share
// is one of inputs + 1 values, so their texts are made once.
#ifndef PILOMAR_COVERAGE_SUMMARY_H
#define PILOMAR_COVERAGE_SUMMARY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class coverageSummary {
public:
    // thresholds: increasing, at least one; inputs: how many records
    // each position has, at least one.
    coverageSummary(const std::vector<std::uint64_t>& thresholds, size_t inputs);

    // "#chrom\tpos\tmean\tmedian\tover_X..." and its line feed.
    std::string header() const;

    // The most bytes writeColumns writes.
    size_t maxColumnsLength() const;

    // Writes "\tMEAN\tMEDIAN\tOVER_X..." for the coverages at out (an
    // input without a record has 0 there); returns the end. coverages has
    // one for each input.
    char* writeColumns(const std::vector<std::uint64_t>& coverages, char* out);

private:
    static const unsigned small = 256;  // the histogram's range

    std::uint64_t median(size_t index);
    size_t below(std::uint64_t threshold) const;

    std::vector<std::uint64_t> thresholds;
    std::uint32_t bins[small];  // inputs by coverage, this position
    // The bins in groups of 16: before[g] inputs lie in the groups below g.
    size_t before[small / 16 + 1] = {0};
    size_t groupsUsed = 0;  // the groups up to the highest bin in use
    std::vector<std::uint64_t> large;  // this position's coverages of small and more
    std::vector<char> shareTexts;      // k / inputs as %.4f at 8 * k, for every k
};

#endif
