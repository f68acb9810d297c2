// The open-file limit: raised to the hard limit, then held against the
// inputs and the descriptors already open, counted in /proc/self/fd.
#include "descriptor_limit.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// The descriptors open now below limit, which are the numbers new opens
// cannot take; the three standard ones where /proc cannot tell.
std::size_t openBelow(rlim_t limit) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 3;
    const int own = dirfd(dir);
    std::size_t open = 0;
    while (const dirent* entry = readdir(dir)) {
        char* end;
        const unsigned long fd = std::strtoul(entry->d_name, &end, 10);
        // The listing's own descriptor is gone after closedir, so it is not counted; "." and ".."
        // fail the number test.
        if (*end == '\0' && end != entry->d_name && static_cast<int>(fd) != own && fd < limit) ++open;
    }
    closedir(dir);
    return open;
}

}  // namespace

bool inputsFitOpenFileLimit(std::size_t inputs, std::size_t outputDescriptors, std::string& message) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;  // nothing known: let the opens tell
    if (limit.rlim_cur != limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // Takes the raised value only once the system has accepted it, so the test below uses the
        // limit in force.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return true;
    // Under a limit of 1024, 1020 inputs with 3 open and 1 for output need exactly 1024 and fit;
    // one more input gives the message.
    const std::size_t need = inputs + openBelow(limit.rlim_cur) + outputDescriptors;
    if (need <= limit.rlim_cur) return true;
    message = "too many inputs: " + std::to_string(inputs) + " files need " + std::to_string(need) +
              " descriptors, the limit is " + std::to_string(limit.rlim_cur) + " (ulimit -n)";
    return false;
}

void reserveDescriptorTable(std::size_t count) {
    struct rlimit limit;
    if (count == 0 || getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur != RLIM_INFINITY && count > limit.rlim_cur) count = limit.rlim_cur;
    if (count > static_cast<std::size_t>(INT_MAX)) count = INT_MAX;
    // The lowest free number from count - 1 on: the table then reaches it.
    const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(count - 1));
    if (fd >= 0) close(fd);
}

const char* openFailureCause(int err) {
    switch (err) {
        case EMFILE: return ": too many open files";
        case ENFILE: return ": too many open files in the system";
        case ENOMEM: return ": out of memory";
        default: return "";
    }
}
