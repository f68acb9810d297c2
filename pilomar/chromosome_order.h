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
#ifndef PILOMAR_CHROMOSOME_ORDER_H
#define PILOMAR_CHROMOSOME_ORDER_H

#include <string>
#include <string_view>
#include <unordered_map>

class chromosomeOrder {
public:
    // Reads the names of fileName; false, with the error line in why, when
    // the file cannot be read, has a line beyond the cap, names no
    // chromosome or names one twice.
    bool load(const std::string& fileName, std::string& why);

    // The rank of name, or -1 when the order does not hold it.
    int rankOf(std::string_view name) const;
    const std::string& fileName() const { return file; }

private:
    std::string file;
    std::unordered_map<std::string, int> ranks;
};

#endif
