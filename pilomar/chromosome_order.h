// chromosomeOrder: the order in which a merge walks the chromosomes, read
// from a file of the reference: a .fai index, `samtools idxstats` output,
// a list of names, or a SAM header (a sequence dictionary, `samtools view
// -H`).
//
// Each line gives one name, its first tab-separated field; a line that
// starts with '@' is a SAM header line, and only an @SQ line gives a name,
// its SN: field. Blank lines (also those of white space only) and other
// header lines give none. Lines are capped as the inputs' lines are. A
// name's rank is its place among the names, from 0.
//
// Where the file gives a chromosome's length, the walk holds the inputs to
// it: an @SQ line in its LN: field, a .fai line (five or six fields, the
// name then whole numbers) in its second field. Any other line gives none,
// so a list of names checks no position.
#ifndef PILOMAR_CHROMOSOME_ORDER_H
#define PILOMAR_CHROMOSOME_ORDER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class chromosomeOrder {
public:
    // Reads the names of fileName; false, with the error line in why, when
    // the file cannot be read, has a line beyond the cap, names no
    // chromosome or names one twice.
    bool load(const std::string& fileName, std::string& why);

    // The rank of name, or -1 when the order does not hold it.
    int rankOf(std::string_view name) const;
    // The length of the chromosome of rank (from rankOf), or noLength.
    static constexpr std::int64_t noLength = INT64_MAX;
    std::int64_t lengthAt(int rank) const { return lengths[static_cast<size_t>(rank)]; }
    const std::string& fileName() const { return file; }

private:
    std::string file;
    std::unordered_map<std::string, int> ranks;
    std::vector<std::int64_t> lengths;  // by rank
};

#endif
