#include "member_list.h"

#include "input_seek.h"

#include <sys/stat.h>

#include <limits>

namespace {

// The file's bytes through a window of 1 MiB, read by pread (rangeBuffer).
class window {
public:
    explicit window(int fd) : fd(fd), bytes(std::size_t(1) << 20) {}
    // The n bytes at offset (n at most the window), or null past the end.
    const unsigned char* at(std::uint64_t offset, std::size_t n) {
        if (offset < start || offset + n > start + length) fill(offset);
        return offset + n <= start + length ? reinterpret_cast<const unsigned char*>(&bytes[offset - start]) : nullptr;
    }

private:
    void fill(std::uint64_t offset) {
        start = offset;
        rangeBuffer from(fd, offset, std::numeric_limits<std::uint64_t>::max());
        const std::streamsize got = from.sgetn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        length = got > 0 ? static_cast<std::size_t>(got) : 0;
    }

    int fd;
    std::vector<char> bytes;
    std::uint64_t start = 0;
    std::size_t length = 0;
};

unsigned little16(const unsigned char* p) { return p[0] | unsigned(p[1]) << 8; }

std::uint32_t little32(const unsigned char* p) {
    return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The size of the member at offset from its header's BC field; 0 when the
// header is not BGZF's.
std::uint64_t memberSize(window& file, std::uint64_t offset) {
    const unsigned char* h = file.at(offset, 12);
    if (h == nullptr || h[0] != 0x1f || h[1] != 0x8b || h[2] != 8 || (h[3] & 4) == 0) return 0;
    const unsigned extraLength = little16(h + 10);
    const unsigned char* extra = file.at(offset + 12, extraLength);
    if (extra == nullptr) return 0;
    for (unsigned at = 0; at + 4 <= extraLength;) {
        const unsigned fieldLength = little16(extra + at + 2);
        if (extra[at] == 'B' && extra[at + 1] == 'C' && fieldLength == 2 && at + 6 <= extraLength)
            return std::uint64_t(little16(extra + at + 4)) + 1;
        at += 4 + fieldLength;
    }
    return 0;
}

}  // namespace

bool listMembers(int fd, std::uint64_t from, std::uint64_t until, std::vector<memberStart>& list) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    window file(fd);
    list.clear();
    std::uint64_t at = from, text = 0;
    while (at < size && (list.empty() || list.back().file <= until)) {
        const std::uint64_t length = memberSize(file, at);
        // The smallest member: header, BC field, an empty deflate block, trailer.
        if (length < 26 || at + length > size) return false;
        const unsigned char* trailer = file.at(at + length - 4, 4);
        if (trailer == nullptr) return false;
        const std::uint32_t textLength = little32(trailer);
        list.push_back(memberStart{at, text, textLength == 0});
        at += length;
        text += textLength;
    }
    list.push_back(memberStart{at, text, true});
    return true;
}
