// coverageSummary: the summary columns of one position across all inputs.
//
// The mean, the lower median, and for each threshold the share of inputs
// covered at least that much. Per input the work is a few increments:
// coverages below 256 (nearly all of them) go to a histogram of 256 bins,
// grouped by 16, so the median is found by walking at most 16 groups and
// 16 bins, never by sorting; each coverage also goes to the bin of the
// thresholds it reaches, looked up in a table. Coverages of 256 and more
// are kept aside and selected among only when the median lies there.
#ifndef PILOMAR_COVERAGE_SUMMARY_H
#define PILOMAR_COVERAGE_SUMMARY_H

#include "cov_register.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class coverageSummary {
public:
    // thresholds: increasing, at least one.
    explicit coverageSummary(const std::vector<std::uint64_t>& thresholds);

    // "#chrom\tpos\tmean\tmedian\tover_X..." and its line feed.
    std::string header() const;

    // The most bytes writeColumns writes.
    size_t maxColumnsLength() const;

    // Writes "\tMEAN\tMEDIAN\tOVER_X..." for the coverages of records at
    // out, an input without a record (not CRVALID) counting as 0; returns
    // the end. records holds at least one input.
    char* writeColumns(const vecCovRegister& records, char* out);

private:
    static const unsigned small = 256;  // the histogram's range

    void addLarge(std::uint64_t coverage);
    std::uint64_t median(size_t index);

    std::vector<std::uint64_t> thresholds;
    std::vector<std::uint32_t> reachedOf;  // per coverage below small: thresholds <= it
    std::vector<std::uint32_t> reached;    // inputs by the number of thresholds they reach
    std::uint32_t fine[small];
    std::uint32_t coarse[small / 16];
    std::vector<std::uint64_t> large;  // this position's coverages of small and more
};

#endif
