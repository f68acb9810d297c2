// gencov: write one synthetic per-sample depth table for the benchmarks.
//
//   gencov SEED LINES OUT [human]
//
// Three chromosomes (chr1 holds about 72% of the positions, so chr1 runs to
// about 5 million for 6.5 million lines), or with "human" the 24 chromosomes
// chr1 to chr22, chrX and chrY in the length proportions of the human
// reference (chr1 about 8% of the positions, chr21 about 1.5%). Positions
// from 1, a short gap of 1 to 5 missing positions starting at about one
// position in 50, coverage binomial around 30. The chromosome lengths depend
// on LINES only, and the last position of each chromosome is always present,
// so every table of one size merges to the same positions whatever its seed.
// The generator has its own random numbers so the bytes are the same with
// every compiler.
//
// Prints "LINES SUM POSITIONS": data lines written, sum of their coverage,
// and the position lines a merge of tables of this size yields (0 to the
// last position of each chromosome).
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct chromosome {
    const char* name;
    std::uint64_t weight;
};

// Weights of the default layout, per thousand.
const chromosome threeChromosomes[] = {{"chr1", 725}, {"chr2", 165}, {"chr3", 110}};

// Lengths of the human reference chromosomes (GRCh38), in kilobases.
const chromosome humanChromosomes[] = {
    {"chr1", 248956}, {"chr2", 242194},  {"chr3", 198295},  {"chr4", 190215},
    {"chr5", 181538}, {"chr6", 170806},  {"chr7", 159346},  {"chr8", 145139},
    {"chr9", 138395}, {"chr10", 133797}, {"chr11", 135086}, {"chr12", 133275},
    {"chr13", 114364}, {"chr14", 107044}, {"chr15", 101991}, {"chr16", 90338},
    {"chr17", 83257}, {"chr18", 80373},  {"chr19", 58617},  {"chr20", 64444},
    {"chr21", 46710}, {"chr22", 50818},  {"chrX", 156041},  {"chrY", 57227}};

// Splits positions by weight; the last chromosome takes what rounding left.
template <std::size_t N>
std::vector<std::uint64_t> lengthsOf(const chromosome (&layout)[N], std::uint64_t positions) {
    std::uint64_t total = 0, used = 0;
    for (const chromosome& c : layout) total += c.weight;
    std::vector<std::uint64_t> lengths;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        lengths.push_back(positions * layout[i].weight / total);
        used += lengths.back();
    }
    lengths.push_back(positions - used);
    return lengths;
}

struct splitmix64 {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
};

// Lines written at once; the tables are large and the generator is on the
// benchmark's first-run path.
class lineWriter {
public:
    explicit lineWriter(std::FILE* f) : file(f) {}
    ~lineWriter() { flush(); }
    bool ok() const { return good; }
    void line(const char* chr, std::size_t chrLen, std::uint64_t pos, unsigned cov) {
        if (used + 64 > sizeof buf) flush();
        char* p = buf + used;
        std::memcpy(p, chr, chrLen);
        p += chrLen;
        *p++ = '\t';
        p = std::to_chars(p, p + 24, pos).ptr;
        *p++ = '\t';
        p = std::to_chars(p, p + 12, cov).ptr;
        *p++ = '\n';
        used = static_cast<std::size_t>(p - buf);
    }
    void flush() {
        if (used && std::fwrite(buf, 1, used, file) != used) good = false;
        used = 0;
    }

private:
    std::FILE* file;
    char buf[1 << 16];
    std::size_t used = 0;
    bool good = true;
};

}  // namespace

int main(int argc, char* argv[]) {
    const bool human = argc == 5 && std::strcmp(argv[4], "human") == 0;
    if (argc != 4 && !human) {
        std::fprintf(stderr, "usage: gencov SEED LINES OUT [human]\n");
        return 1;
    }
    const std::uint64_t seed = std::strtoull(argv[1], nullptr, 10);
    const std::uint64_t lines = std::strtoull(argv[2], nullptr, 10);
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) {
        std::fprintf(stderr, "gencov: cannot create %s\n", argv[3]);
        return 1;
    }

    // About 50 present positions per gap of 3 on average.
    const std::uint64_t positions = lines * 53 / 50;
    const chromosome* layout = human ? humanChromosomes : threeChromosomes;
    const std::vector<std::uint64_t> lengths =
        human ? lengthsOf(humanChromosomes, positions) : lengthsOf(threeChromosomes, positions);

    splitmix64 rng{seed * 0x2545F4914F6CDD1DULL + 1};
    std::uint64_t written = 0, sum = 0, merged = 0;
    {
        lineWriter w(out);
        for (std::size_t c = 0; c < lengths.size(); ++c) {
            const std::uint64_t len = lengths[c] < 1 ? 1 : lengths[c];
            const char* name = layout[c].name;
            const std::size_t nameLen = std::strlen(name);
            merged += len + 1;
            for (std::uint64_t pos = 1; pos <= len; ++pos) {
                const std::uint64_t r = rng.next();
                if (pos < len && r % 50 == 0) {
                    std::uint64_t gap = 1 + (r >> 32) % 5;
                    if (pos + gap > len) gap = len - pos;
                    pos += gap - 1;
                    continue;
                }
                const unsigned cov = static_cast<unsigned>(__builtin_popcountll(rng.next() >> 4));
                w.line(name, nameLen, pos, cov);
                ++written;
                sum += cov;
            }
        }
        w.flush();
        if (!w.ok()) {
            std::fprintf(stderr, "gencov: writing %s failed\n", argv[3]);
            return 1;
        }
    }
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "gencov: writing %s failed\n", argv[3]);
        return 1;
    }
    std::printf("%llu %llu %llu\n", static_cast<unsigned long long>(written),
                static_cast<unsigned long long>(sum), static_cast<unsigned long long>(merged));
    return 0;
}
