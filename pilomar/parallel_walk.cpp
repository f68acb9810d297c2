#include "parallel_walk.h"

#include "cov_register.h"
#include "coverage_count.h"
#include "expected_line.h"
#include "gzip_name.h"
#include "line_reader.h"
#include "message_line.h"
#include "output_guard.h"
#include "run_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <istream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

const std::size_t chunkBytes = std::size_t(1) << 20;  // a part's text is handed over in these
const std::size_t chunksQueued = 4;                    // at most, for the part being written
const std::int64_t leastPart = 1000;                   // positions
// With gzip inputs: a part's reader of one opens the file afresh and
// decodes a whole block before the mark ahead of the part's first line (up
// to 4,096 lines before it); shorter parts would decode more than they walk.
const std::int64_t leastGzipPart = 16384;
// How many times faster than one thread parts of gzip inputs must be able
// to walk, as they decode each input a second time after its map (32 BGZF
// tables of 200,000 lines measured). Beside the one-thread walk of a whole
// merge the inputs are decoded on the threads: that walk is the faster on
// 2 or 3 threads, the parts from 4 on. A region's inputs are decoded on
// the walk's thread unless the region is long: the parts are the faster
// from three parts on three threads (which walk 2.99 times as fast).
const double leastGzipSpeedup = 3.5;
const double leastRegionSpeedup = 2.5;

// What parts must promise: plain inputs are read once either way.
double leastSpeedup(bool gzip, bool region) {
    if (region) return leastRegionSpeedup;
    return gzip ? leastGzipSpeedup : 0;
}
// Beyond this a chromosome is left to the one-thread walk: its parts'
// arithmetic stays far from overflow, and such a walk writes terabytes.
const std::int64_t mostPositions = std::int64_t(1) << 40;
// A part's reader of a gzip input holds a decoder of about 140 KiB: the
// workers are so many that all of them together hold at most this many.
const std::size_t mostDecoders = 512;
// And each holds a 16 KiB block per input: with thousands of inputs fewer
// parts are walked at once, so that all of them hold at most 256 MiB.
const std::size_t mostBlocks = 16384;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A file beside the output that no exit can leave behind: it has no name.
int openScratch(const std::string& outFile) {
    std::string name = folderOf(outFile) + "/.pilomar-parts-XXXXXX";
    const int fd = ::mkstemp(&name[0]);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

// pwrite and pread alike: on after an interruption or a short transfer.
template <class Data, class Transfer>
bool transferAll(int fd, Data* data, std::size_t length, std::uint64_t offset, Transfer transfer) {
    while (length > 0) {
        const ssize_t done = transfer(fd, data, length, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        data += done;
        length -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

bool writeAll(int fd, const char* data, std::size_t length, std::uint64_t offset) {
    return transferAll(fd, data, length, offset, ::pwrite);
}

bool readAll(int fd, char* data, std::size_t length, std::uint64_t offset) {
    return transferAll(fd, data, length, offset, ::pread);
}

// One input's reader within a part: its head line, from the part's first
// position on. What a step reads comes first, in two cache lines (the
// reader's cursor lies in a third): a step of thousands of inputs finds
// none of them in the core's cache.
struct alignas(64) partReader {
    explicit partReader(std::unique_ptr<pullBuffer> text)
        : buffer(std::move(text)), in(buffer.get()), reader(in, lineReader::anyText) {}
    bool advance() {
        if (expected.ready()) {
            size_t left;
            const char* const line = reader.unread(left);
            const unsigned end = expected.match(line);
            if (end != 0 && end < left) {
                pos = expected.position();
                cov = expected.coverage(line, end);
                reader.pass(end + 1, 1);
                expected.advance();
                return true;
            }
        }
        std::string_view fields[3];
        if (!reader.nextFields(fields)) return live = false;
        uint64l_t bits = 0;
        readPaddedPosition(fields[1], bits);  // the scan has read it in range
        pos = signedPos(bits);
        cov = fields[2];
        expected.follow(fields[0], pos);
        return true;
    }
    expectedLine expected;  // the next line, most often
    std::int64_t pos = -1;
    std::string_view cov;
    bool live = true;
    std::unique_ptr<pullBuffer> buffer;
    std::istream in;
    lineReader reader;
};

// With many inputs a step asks for each input's reader and lines ahead of
// its turn, as the one-thread walk does (covheap.cpp): the reader twice the
// distance ahead, so that at the distance its cursor is at hand to ask for
// its lines. Inlined always, as prefetchLines is.
const std::size_t prefetchDistance = covheap::prefetchDistance;

HOT_INLINE void prefetchHead(const std::vector<partReader*>& heads, std::size_t i) {
    if (i + prefetchDistance < heads.size()) {
        if (const partReader* far = heads[i + prefetchDistance]) {
            __builtin_prefetch(far);
            __builtin_prefetch(reinterpret_cast<const char*>(far) + 64);
            __builtin_prefetch(&far->reader);
        }
    }
    if (const partReader* near = heads[i]) {
        size_t left;
        prefetchLines(near->reader.unread(left));
    }
}

struct chunk {
    std::string text;  // in memory, or
    std::uint64_t offset = 0, length = 0;  // in the scratch file
    bool spilled = false;
    bool ahead = false;  // held in memory while its part was not being written
};

}  // namespace

struct parallelWalk::shared {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::deque<chunk>> chunks;  // by part
    std::vector<char> done;                 // by part
    // By part: the input whose text broke off in it (-1: none), and the
    // position of the last line written, the step it broke off at.
    std::vector<int> broke;
    std::vector<std::int64_t> brokeAt;
    std::size_t writing = 0;                // the part being written
    std::size_t next = 0;                   // the next part to walk
    std::size_t window = 0;                 // parts walked at most ahead of the one written
    std::uint64_t scratchEnd = 0;
    std::size_t aheadInMemory = 0;  // chunks of parts ahead held in memory
    std::size_t aheadLimit = 0;
    std::vector<std::string> spare;  // written texts, for the workers to reuse
    int scratch = -1;
    std::atomic<bool> stop{false};
    bool go = false;  // the writing has begun
    // The output, when it compresses on threads of its own: a worker with
    // no part to take compresses its blocks meanwhile.
    FileHolder* compressing = nullptr;
};

typedef parallelWalk::shared partQueue;

parallelWalk::parallelWalk(int threads, const chromosomeOrder* order, const std::string& outFile)
    : threads(threads), order(order), outFile(outFile) {}

parallelWalk::~parallelWalk() {
    stopWorkers();
    if (scratch >= 0) ::close(scratch);
    if (ownDescriptors)
        for (int fd : descriptors) ::close(fd);
}

// Threads that cannot start leave the run to one thread.
template <class F>
static bool startThreads(std::vector<std::thread>& started, int count, F f) {
    stopSignalsHeld held;  // only the main thread takes the stop signals
    try {
        for (int t = 0; t < count; ++t) started.emplace_back(f);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// The scratch file goes beside a file, never into a folder of devices.
bool parallelWalk::outputTakesScratch() const {
    struct stat out;
    return ::stat(outFile.c_str(), &out) == 0 ? S_ISREG(out.st_mode) : errno == ENOENT;
}

// task(0) to task(count - 1), on the threads asked for (never more than
// there is work for); false when they cannot start.
template <class Task>
bool parallelWalk::onThreads(std::size_t count, Task task) {
    std::atomic<std::size_t> next(0);
    auto work = [&]() {
        for (std::size_t i; (i = next++) < count;) task(i);
    };
    std::vector<std::thread> started;
    const bool all = startThreads(started, static_cast<int>(std::min(count, static_cast<std::size_t>(threads))), work);
    if (!all) next = count;  // the started ones end at once
    for (std::thread& t : started) t.join();
    return all;
}

// The maps, on the threads asked for: prepare(i, map) makes input i's
// scan, or gives null and leaves its map as it should stay; then the
// pieces of all the inputs' scans share the threads, so that a few large
// inputs keep them all busy.
template <class Prepare>
bool parallelWalk::mapInputs(Prepare prepare) {
    std::vector<std::unique_ptr<inputScan>> scans(maps.size());
    if (!onThreads(maps.size(), [&](std::size_t i) { scans[i] = prepare(i, maps[i]); })) return false;
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    for (std::size_t i = 0; i < scans.size(); ++i)
        for (std::size_t k = 0; scans[i] && k < scans[i]->pieceCount(); ++k) pieces.emplace_back(i, k);
    if (!onThreads(pieces.size(), [&](std::size_t t) { scans[pieces[t].first]->scan(pieces[t].second); }))
        return false;
    for (std::size_t i = 0; i < scans.size(); ++i)
        if (scans[i]) maps[i] = scans[i]->map();
    for (const inputMap& map : maps)
        if (!map.valid) return false;
    return true;
}

// Pieces to cut each of inputs scans into: two for each thread in all.
int parallelWalk::piecesEach(std::size_t inputs) const {
    return static_cast<int>(std::min<std::size_t>(64, (2 * static_cast<std::size_t>(threads) + inputs - 1) / inputs));
}

// How many parts may be walked at once over these inputs, within the
// memory their readers may hold in all; under 2, the walk keeps one thread.
int parallelWalk::partWorkers(std::size_t inputs, std::size_t gzipInputs) const {
    std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(threads), mostBlocks / inputs);
    if (gzipInputs > 0) workers = std::min(workers, mostDecoders / gzipInputs);
    return static_cast<int>(workers);
}

// The parts of the visits chosen, and the workers that walk them; none
// where they could not walk as fast as leastSpeedup asks.
bool parallelWalk::startParts(int workers, bool gzip, bool region) {
    threads = workers;
    const double speedup = std::min<double>(threads, cutParts(gzip ? leastGzipPart : leastPart));
    if (speedup < leastSpeedup(gzip, region)) return false;
    scratch = openScratch(outFile);
    return scratch >= 0 && startWorkers();
}

bool parallelWalk::plan(covheap& heap, const std::vector<std::string>& inputs, const coverageSummary* sum) {
    if (threads < 2 || inputs.empty() || heap.failed() || !outputTakesScratch()) return false;
    summary = sum;
    names = inputs;
    std::size_t gzipInputs = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const int fd = heap.descriptorOf(static_cast<int>(i));
        struct stat st;
        if (isRunName(inputs[i]) || fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        descriptors.push_back(fd);
        gzipInputs += isGzipName(inputs[i]);
    }
    // Too many inputs for parts, or too few threads for parts of gzip
    // inputs: not one of them is mapped for nothing.
    const int workers = partWorkers(inputs.size(), gzipInputs);
    if (workers < 2 || workers < leastSpeedup(gzipInputs > 0, false)) return false;
    // A gzip input's holder may be decoding it ahead meanwhile: through its
    // own read offset, which pread leaves alone, and into its own blocks.
    maps.resize(inputs.size());
    const int pieces = piecesEach(inputs.size());
    const bool mapped = mapInputs([&](std::size_t i, inputMap&) {
        return std::unique_ptr<inputScan>(
            new inputScan(descriptors[i], isGzipName(names[i]), summary != nullptr, pieces));
    });
    return mapped && chooseVisits() && startParts(workers, gzipInputs > 0, false);
}

bool parallelWalk::planRegion(const region& r, const std::vector<const indexedInput*>& indexed,
                              const std::vector<std::string>& inputs, const coverageSummary* sum) {
    if (threads < 2 || inputs.empty() || !outputTakesScratch()) return false;
    // The walk's own error, when an input holds the chromosome.
    const int rank = order ? order->rankOf(r.chr) : 0;
    if (rank < 0) return false;
    summary = sum;
    names = inputs;
    ownDescriptors = true;
    const int workers = partWorkers(inputs.size(), inputs.size());
    if (workers < leastSpeedup(true, true)) return false;
    // Too short for three parts: not one input is mapped for it.
    if (r.end - r.start < 2 * leastGzipPart) return false;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (indexed[i] == nullptr || isRunName(inputs[i])) return false;
        const int fd = ::open(indexed[i]->fileName().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        descriptors.push_back(fd);
    }
    // The same first line as the walk's holder, each found on a handle of
    // its own; an input without one takes no part.
    maps.resize(inputs.size());
    const int pieces = piecesEach(inputs.size());
    const bool mapped = mapInputs([&](std::size_t i, inputMap& map) {
        std::string lead;
        std::uint64_t after = 0, reach = 0;
        const indexedInput::start start = indexed[i]->regionStart(r, lead, after, reach);
        map.valid = start == indexedInput::none;
        if (start != indexedInput::found) return std::unique_ptr<inputScan>();
        return std::unique_ptr<inputScan>(
            new inputScan(descriptors[i], lead, after, reach, r, summary != nullptr, pieces));
    });
    if (!mapped) return false;
    visit v;
    v.chr = r.chr;
    v.first = r.start;
    v.last = -1;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        if (maps[i].blocks.empty()) continue;
        const chromosomeBlock& block = maps[i].blocks.front();
        // At or past the length the order gives: left to the one-thread walk.
        if (order && block.last >= order->lengthAt(rank)) return false;
        v.last = std::max(v.last, block.last);
        v.blocks.emplace_back(static_cast<int>(i), 0);
    }
    // Without a line to walk, the one-thread walk is over at once.
    v.last = std::min(v.last, r.end);
    if (v.blocks.empty() || v.last >= mostPositions) return false;
    visits.push_back(std::move(v));
    return startParts(workers, true, true);
}

// The chromosomes in the one-thread walk's order: each time, the first
// input's next block, or with an order the earliest in it among the next
// blocks. A chromosome the order lacks or has passed would stop the walk.
bool parallelWalk::chooseVisits() {
    std::vector<std::size_t> at(maps.size(), 0);
    int lastRank = -1;
    for (;;) {
        int chosen = -1, bestRank = 0;
        for (std::size_t i = 0; i < maps.size(); ++i) {
            if (at[i] == maps[i].blocks.size()) continue;
            const std::string& chr = maps[i].blocks[at[i]].chr;
            if (!order) {
                chosen = static_cast<int>(i);
                break;
            }
            const int rank = order->rankOf(chr);
            if (rank < 0 || rank <= lastRank) return false;
            // At or past the length the order gives: left to the one-thread walk.
            if (maps[i].blocks[at[i]].last >= order->lengthAt(rank)) return false;
            if (chosen < 0 || rank < bestRank) {
                chosen = static_cast<int>(i);
                bestRank = rank;
            }
        }
        if (chosen < 0) return true;
        lastRank = bestRank;
        visit v;
        v.chr = maps[chosen].blocks[at[chosen]].chr;
        for (std::size_t i = 0; i < maps.size(); ++i) {
            if (at[i] == maps[i].blocks.size()) continue;
            const chromosomeBlock& block = maps[i].blocks[at[i]];
            if (block.chr != v.chr) continue;
            v.last = std::max(v.last, block.last);
            if (v.last >= mostPositions) return false;
            v.blocks.emplace_back(static_cast<int>(i), static_cast<int>(at[i]));
            ++at[i];
        }
        visits.push_back(std::move(v));
    }
}

// Parts of about equal length: a few per thread, so that one slow part
// leaves the others work to do, and none shorter than least positions
// unless its chromosome is. Returns how many times faster than one thread
// they can walk at most: the whole walk over the longest part.
double parallelWalk::cutParts(std::int64_t least) {
    std::int64_t total = 0;
    for (const visit& v : visits) total += v.last - v.first + 1;
    const std::int64_t length = std::max(least, total / (4 * static_cast<std::int64_t>(threads)));
    std::int64_t longest = 0;
    for (std::size_t v = 0; v < visits.size(); ++v) {
        const std::int64_t first = visits[v].first;
        const std::int64_t size = visits[v].last - first + 1;
        const std::int64_t count = (size + length - 1) / length;
        for (std::int64_t k = 0; k < count; ++k)
            parts.push_back({static_cast<int>(v), first + size * k / count, first + size * (k + 1) / count - 1});
        longest = std::max(longest, (size + count - 1) / count);
    }
    return static_cast<double>(total) / static_cast<double>(std::max<std::int64_t>(longest, 1));
}

namespace {

// A fresh text for a worker: a buffer given back by the writing thread
// when there is one, so that the pages are not asked of the kernel anew.
void freshText(partQueue& q, std::string& text) {
    text.clear();
    if (!q.spare.empty()) {
        text.swap(q.spare.back());
        q.spare.pop_back();
        text.clear();
    }
    text.reserve(chunkBytes + 4096);
}

// Hands a part's text over: kept in memory for the part being written
// (waiting while enough of it is queued) and, while the memory ahead
// allows, for a part ahead; otherwise put in the scratch file. With no
// room there, it waits for its turn.
void handOver(partQueue& q, std::size_t partIndex, std::string& text) {
    if (text.empty()) return;
    std::unique_lock<std::mutex> held(q.lock);
    if (q.writing != partIndex && q.aheadInMemory < q.aheadLimit) {
        ++q.aheadInMemory;
        chunk c;
        c.text.swap(text);
        c.ahead = true;
        q.chunks[partIndex].push_back(std::move(c));
        q.changed.notify_all();
        freshText(q, text);
        return;
    }
    if (q.writing != partIndex && q.scratch >= 0) {
        const std::uint64_t offset = q.scratchEnd;
        const int fd = q.scratch;
        q.scratchEnd += text.size();
        held.unlock();
        const bool stored = writeAll(fd, text.data(), text.size(), offset);
        held.lock();
        if (stored) {
            chunk c;
            c.offset = offset;
            c.length = text.size();
            c.spilled = true;
            q.chunks[partIndex].push_back(std::move(c));
            q.changed.notify_all();
            text.clear();
            return;
        }
        q.scratch = -1;  // full: from now on the parts ahead wait
    }
    q.changed.wait(held, [&] {
        return q.stop || (q.writing == partIndex && q.chunks[partIndex].size() < chunksQueued);
    });
    if (q.stop) return;
    chunk c;
    c.text.swap(text);
    q.chunks[partIndex].push_back(std::move(c));
    q.changed.notify_all();
    freshText(q, text);
}

void appendNumber(std::string& text, std::int64_t value) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, static_cast<std::size_t>(end - digits));
}

// The positions of part p, a line each as writeLine appends it to the
// part's text, handed over a chunk at a time. An input whose text breaks
// off (a read error, a file changed since it was mapped) ends the part
// after the step it broke off at, as it ends the one-thread walk; broke is
// that input, set by writeLine.
template <class WriteLine>
void walkPositions(partQueue& q, std::size_t partIndex, const parallelWalk::part& p, std::string& text,
                   const int& broke, WriteLine writeLine) {
    std::int64_t last = p.from - 1;
    for (std::int64_t pos = p.from; pos <= p.to && broke < 0; ++pos) {
        writeLine(pos);
        last = pos;
        if (text.size() >= chunkBytes) {
            handOver(q, partIndex, text);
            if (q.stop) return;  // read without the lock: a late look only costs a part
        }
    }
    handOver(q, partIndex, text);
    std::lock_guard<std::mutex> held(q.lock);
    q.broke[partIndex] = broke;
    q.brokeAt[partIndex] = last;
    q.done[partIndex] = 1;
    q.changed.notify_all();
}

// Walks one part, as covheap and tableWriter together would for its
// positions. With a summary model, each line is the position's summary,
// its chromosome named on it, summed by a copy of the model of the part's
// own; the scan has read every coverage as a count.
void walkPart(partQueue& q, std::size_t partIndex, const parallelWalk::part& p,
              const parallelWalk::visit& v, const std::vector<inputMap>& maps,
              const std::vector<int>& descriptors, std::size_t numFiles, const coverageSummary* model) {
    std::vector<std::unique_ptr<partReader>> readers(numFiles);
    int broke = -1;  // the first input whose text broke off
    // A reader that ends: at the end of its text, or where the text broke off.
    auto ended = [&broke](const partReader& r, int input) {
        if (r.buffer->failed() && (broke < 0 || input < broke)) broke = input;
    };
    for (const auto& ib : v.blocks) {
        const chromosomeBlock& block = maps[ib.first].blocks[ib.second];
        if (block.last < p.from || block.first > p.to) continue;
        const inputMap& map = maps[ib.first];
        std::unique_ptr<partReader> r(
            new partReader(readFrom(descriptors[ib.first], map, block, markBefore(block, p.from))));
        while (r->advance() && r->pos < p.from) {
        }
        if (r->live)
            readers[ib.first] = std::move(r);
        else
            ended(*r, ib.first);
    }
    std::vector<partReader*> heads(numFiles, nullptr);
    for (std::size_t i = 0; i < numFiles; ++i) heads[i] = readers[i].get();
    const std::size_t prefetchEnd =
        numFiles >= static_cast<std::size_t>(covheap::prefetchInputs) ? numFiles - prefetchDistance : 0;
    std::string text;
    text.reserve(chunkBytes + 4096);
    if (model) {
        coverageSummary summary(*model);
        std::vector<std::uint64_t> counts(numFiles, 0);
        std::string columns(summary.maxColumnsLength(), '\0');
        walkPositions(q, partIndex, p, text, broke, [&](std::int64_t pos) {
            text.append(v.chr);
            text.push_back('\t');
            appendNumber(text, pos);
            for (std::size_t i = 0; i < numFiles; ++i) {
                if (i < prefetchEnd) prefetchHead(heads, i + prefetchDistance);
                partReader* r = heads[i];
                counts[i] = 0;
                if (r != nullptr && r->pos == pos) {
                    readPaddedCount(r->cov, counts[i]);
                    if (!r->advance()) {
                        heads[i] = nullptr;
                        ended(*r, static_cast<int>(i));
                    }
                }
            }
            char* const start = &columns[0];
            text.append(start, static_cast<std::size_t>(summary.writeColumns(counts, start) - start));
            text.push_back('\n');
        });
        return;
    }
    if (p.from == v.first && broke < 0) {
        text.append(v.chr);
        text.push_back('\n');
    }
    walkPositions(q, partIndex, p, text, broke, [&](std::int64_t pos) {
        appendNumber(text, pos);
        for (std::size_t i = 0; i < numFiles; ++i) {
            if (i < prefetchEnd) prefetchHead(heads, i + prefetchDistance);
            partReader* r = heads[i];
            if (r != nullptr && r->pos == pos) {
                text.push_back('\t');
                if (r->cov.empty())
                    text.push_back('0');
                else
                    text.append(r->cov.data(), r->cov.size());
                if (!r->advance()) {
                    heads[i] = nullptr;
                    ended(*r, static_cast<int>(i));
                }
            } else {
                text.append("\t0", 2);
            }
        }
        text.push_back('\n');
    });
}

// The progress markers: one wherever the position's ten-thousand block
// differs from the last marker's, which is block 0 at the walk's first
// position. The first at or after pos, of a walk from first.
std::int64_t markerFrom(std::int64_t pos, std::int64_t first) {
    if (pos == first && first >= 10000) return first;
    const std::int64_t after = pos == first ? first + 1 : pos;
    return std::max<std::int64_t>(10000, (after + 9999) / 10000 * 10000);
}

}  // namespace

// The messages of the one-thread walk for the positions of part p: where
// the chromosome starts, the close line of each input whose last line lies
// here, and the progress markers, in that order at each position.
void parallelWalk::tellPart(const part& p) {
    const visit& v = visits[static_cast<std::size_t>(p.visitIndex)];
    std::vector<std::pair<std::int64_t, int>> closes;
    for (const auto& ib : v.blocks) {
        const chromosomeBlock& block = maps[ib.first].blocks[ib.second];
        if (block.closes && block.last >= p.from && block.last <= p.to) closes.emplace_back(block.last, ib.first);
    }
    std::sort(closes.begin(), closes.end());
    const bool starts = p.from == v.first;
    if (starts) covheap::tellChromosomeStarts(v.chr);
    std::size_t c = 0;
    std::int64_t marker = markerFrom(p.from, v.first);
    std::int64_t pos = p.from;
    for (;;) {
        // The next position with something to tell.
        std::int64_t at = marker;
        if (c < closes.size()) at = std::min(at, closes[c].first);
        if (starts && pos == v.first) at = v.first;
        if (at > p.to) break;
        for (; c < closes.size() && closes[c].first == at; ++c) {
            const inputMap& map = maps[closes[c].second];
            // The walk closes an input right after its last record was used.
            covheap::tellClosed(names[closes[c].second], map.good, !map.eof, true, false);
        }
        if (starts && at == v.first) {
            enterPos = 0;
            clocks->chromosomeStarts(v.chr);
        }
        if (at == marker) {
            std::cout << " " << at;
            if (++enterPos % 10 == 0) clocks->reportAt(v.chr);
            marker = markerFrom(at + 1, v.first);
        }
        pos = at + 1;
    }
}

bool parallelWalk::startWorkers() {
    queue.reset(new shared());
    shared& q = *queue;
    q.chunks.resize(parts.size());
    q.done.assign(parts.size(), 0);
    q.broke.assign(parts.size(), -1);
    q.brokeAt.assign(parts.size(), 0);
    q.window = 2 * static_cast<std::size_t>(threads);
    q.aheadLimit = 2 * static_cast<std::size_t>(threads);
    q.scratch = scratch;
    const int count = static_cast<int>(std::min(parts.size(), static_cast<std::size_t>(threads)));
    if (startThreads(workers, count, [this] { work(); })) return true;
    stopWorkers();
    return false;
}

void parallelWalk::stopWorkers() {
    if (!queue) return;
    {
        std::lock_guard<std::mutex> held(queue->lock);
        queue->stop = true;
        queue->changed.notify_all();
    }
    for (std::thread& t : workers) t.join();
    workers.clear();
}

void parallelWalk::work() {
    shared& q = *queue;
    // Under the lock: a part is left, and within the window ahead of the one written.
    auto partToTake = [&] { return q.go && q.next < parts.size() && q.next <= q.writing + q.window; };
    for (;;) {
        std::unique_lock<std::mutex> held(q.lock);
        if (q.stop) return;
        if (partToTake()) {
            const std::size_t k = q.next++;
            held.unlock();
            const part& p = parts[k];
            walkPart(q, k, p, visits[static_cast<std::size_t>(p.visitIndex)], maps, descriptors,
                     names.size(), summary);
        } else if (q.compressing != nullptr) {
            // While a block of the output waits for the compression, this
            // thread compresses it; else it looks again when the writing
            // moves on, or in a moment, as blocks come without a signal here.
            FileHolder* out = q.compressing;
            held.unlock();
            if (out->helpCompress()) continue;
            held.lock();
            if (!q.stop && !partToTake()) q.changed.wait_for(held, std::chrono::milliseconds(1));
        } else if (q.go && q.next >= parts.size()) {
            return;
        } else {
            q.changed.wait(held);
        }
    }
}

bool parallelWalk::run(FileHolder* out, progressClocks& writerClocks) {
    clocks = &writerClocks;
    shared& q = *queue;
    {
        std::lock_guard<std::mutex> held(q.lock);
        q.go = true;
        if (out->compressesOnThreads()) q.compressing = out;
        q.changed.notify_all();
    }
    bool written = true;
    std::string readBack;
    for (std::size_t k = 0; k < parts.size() && written; ++k) {
        for (;;) {
            chunk c;
            {
                std::unique_lock<std::mutex> held(q.lock);
                q.changed.wait(held, [&] { return !q.chunks[k].empty() || q.done[k]; });
                if (q.chunks[k].empty()) break;
                c = std::move(q.chunks[k].front());
                q.chunks[k].pop_front();
                q.changed.notify_all();
            }
            if (c.spilled) {
                readBack.resize(c.length);
                written = readAll(scratch, &readBack[0], c.length, c.offset);
                // Its room is given back as soon as it is read.
                ::fallocate(scratch, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                            static_cast<off_t>(c.offset), static_cast<off_t>(c.length));
                if (written) out->write(readBack);
            } else {
                out->write(c.text);
                std::lock_guard<std::mutex> held(q.lock);
                if (c.ahead) --q.aheadInMemory;
                if (q.spare.size() < static_cast<std::size_t>(threads)) q.spare.push_back(std::move(c.text));
                q.changed.notify_all();
            }
            written = written && !out->bad();
            if (!written) break;
        }
        if (!written) break;
        int broke;
        std::int64_t brokeAt;
        {
            std::lock_guard<std::mutex> held(q.lock);
            broke = q.broke[k];
            brokeAt = q.brokeAt[k];
        }
        if (broke >= 0) {
            // The messages of the steps before the one it broke off at, then
            // the one-thread walk's error line, the last: nothing more is walked.
            if (brokeAt > parts[k].from) tellPart(part{parts[k].visitIndex, parts[k].from, brokeAt - 1});
            writeLine(std::cerr, "error reading in file ", names[static_cast<std::size_t>(broke)]);
            failedInput = true;
            break;
        }
        tellPart(parts[k]);
        std::lock_guard<std::mutex> held(q.lock);
        q.writing = k + 1;
        q.changed.notify_all();
    }
    stopWorkers();
    return written;
}
