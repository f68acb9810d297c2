// gencov: write one synthetic per-sample depth table for the benchmarks.
//
//   gencov SEED LINES OUT
//
// Three chromosomes (chr1 holds about 72% of the positions, so chr1 runs to
// about 5 million for 6.5 million lines), positions from 1, a short gap of
// 1 to 5 missing positions starting at about one position in 50, coverage
// binomial around 30. The chromosome lengths depend on LINES only, and the
// last position of each chromosome is always present, so every table of one
// size merges to the same positions whatever its seed. The generator has its
// own random numbers so the bytes are the same with every compiler.
//
// Prints "LINES SUM POSITIONS": data lines written, sum of their coverage,
// and the position lines a merge of tables of this size yields (0 to the
// last position of each chromosome).
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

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
    if (argc != 4) {
        std::fprintf(stderr, "usage: gencov SEED LINES OUT\n");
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
    const char* const names[] = {"chr1", "chr2", "chr3"};
    const std::uint64_t lengths[] = {positions * 725 / 1000, positions * 165 / 1000,
                                     positions - positions * 725 / 1000 - positions * 165 / 1000};

    splitmix64 rng{seed * 0x2545F4914F6CDD1DULL + 1};
    std::uint64_t written = 0, sum = 0, merged = 0;
    {
        lineWriter w(out);
        for (int c = 0; c < 3; ++c) {
            const std::uint64_t len = lengths[c] < 1 ? 1 : lengths[c];
            const std::size_t nameLen = std::strlen(names[c]);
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
                w.line(names[c], nameLen, pos, cov);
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
