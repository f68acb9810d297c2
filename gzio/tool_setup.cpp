#include "tool_setup.h"

#include "output_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string_view>

void openMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one: those below it are open.
        const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got != fd) {
            // Without /dev/null no file may be opened safely at all.
            if (got >= 0) close(got);
            std::_Exit(1);
        }
    }
}

namespace {

void allocationFailed() {
    // No allocation here: write(2) straight to standard error.
    dropTemporaryOutput();
    // One write, so that no other thread's text lands inside the line.
    static constexpr char line[] = "error allocating memory\n";
    static_assert(std::string_view(line, sizeof line - 2) == outOfMemoryMessage);
    ssize_t ignored = write(2, line, sizeof line - 1);
    (void)ignored;
    std::_Exit(1);
}

}  // namespace

void exitOnAllocationFailure() { std::set_new_handler(allocationFailed); }

void failWritesPastFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

bool flushedStandardOutput(std::ostream& out) {
    out.flush();
    if (out.good()) return true;
    std::cerr << "error writing standard output" << std::endl;
    return false;
}
