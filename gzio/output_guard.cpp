// outputFile and the stop handler. The guarded path and the end of the
// handler's line are written before the guard's state is set, and the
// state is an atomic, so a handler on any thread sees a whole path or none.
// Every change of the state happens with the stop signals held.
#include "output_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

enum guardState { unguarded = 0, ownName = 1, temporary = 2 };

std::atomic<int> state{unguarded};
std::atomic<int> messageStyle{0};
char guardedPath[PATH_MAX + 1];
// What follows the signal's name in the handler's line while guarded.
char guardedTail[PATH_MAX + 64];
size_t guardedTailLength = 0;

const int stopSignals[] = {SIGHUP, SIGINT, SIGTERM};

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stopSignals) sigaddset(&set, sig);
    return set;
}

size_t append(char* to, size_t at, size_t room, const char* text, size_t length) {
    if (length > room - at) length = room - at;
    std::memcpy(to + at, text, length);
    return at + length;
}

size_t append(char* to, size_t at, size_t room, const char* text) {
    return append(to, at, room, text, std::strlen(text));
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "SIGTERM";
    }
}

void onStop(int sig) {
    const int guarded = state.load(std::memory_order_acquire);
    if (guarded != unguarded) unlink(guardedPath);
    const bool pilomar = messageStyle.load(std::memory_order_relaxed) == 0;
    char line[sizeof guardedTail + 64];
    size_t n = append(line, 0, sizeof line, pilomar ? "\ninterrupted by " : "ERROR: Interrupted by ");
    n = append(line, n, sizeof line, signalName(sig));
    if (guarded != unguarded) n = append(line, n, sizeof line, guardedTail, guardedTailLength);
    n = append(line, n, sizeof line, pilomar ? "\n" : ".\n");
    ssize_t ignored = write(2, line, n);
    (void)ignored;
    _exit(128 + sig);
}

// Sets the guard on path, with the handler's line naming the output shown.
void guard(const std::string& path, const std::string& shown, guardState how) {
    if (path.size() > PATH_MAX) return;  // no path to remove it by: left unguarded
    std::memcpy(guardedPath, path.c_str(), path.size() + 1);
    const bool pilomar = messageStyle.load(std::memory_order_relaxed) == 0;
    const size_t room = sizeof guardedTail;
    size_t n = 0;
    if (pilomar && how == temporary) {
        n = append(guardedTail, n, room, ": out file ");
        n = append(guardedTail, n, room, shown.c_str());
        n = append(guardedTail, n, room, " left as it was");
    } else if (pilomar) {
        n = append(guardedTail, n, room, ": removed the incomplete out file ");
        n = append(guardedTail, n, room, shown.c_str());
    } else {
        n = append(guardedTail, n, room, "; removed the incomplete file `");
        n = append(guardedTail, n, room, shown.c_str());
        n = append(guardedTail, n, room, "'");
    }
    guardedTailLength = n;
    state.store(how, std::memory_order_release);
}

void unguard() { state.store(unguarded, std::memory_order_release); }

// Standard output is never removed nor replaced, under any name.
bool isStandardOutput(const struct stat& st) {
    struct stat out;
    return fstat(1, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

// The path at the end of the symbolic links that name ends in: the first
// that is no link, or no file yet. Each link's text is taken from where
// the link stands, as the kernel takes it. Empty on a loop or a fault.
std::string endOfLinks(const std::string& name) {
    std::string path = name;
    for (int hop = 0; hop < 40; ++hop) {  // the kernel's own limit on links
        struct stat at;
        if (lstat(path.c_str(), &at) != 0) return errno == ENOENT ? path : std::string();
        if (!S_ISLNK(at.st_mode)) return path;
        char to[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), to, sizeof to);
        if (length <= 0 || static_cast<size_t>(length) == sizeof to) return std::string();
        std::string next(to, static_cast<size_t>(length));
        const size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = next;
    }
    return std::string();
}

// The path of the file that name leads to, read once here so that the
// handler removes that file, not a link to it; empty when that is not the
// file st describes (a link changed meanwhile).
std::string linkTarget(const std::string& name, const struct stat& st) {
    const std::string path = endOfLinks(name);
    struct stat at;
    if (path.empty() || lstat(path.c_str(), &at) != 0) return std::string();
    return at.st_dev == st.st_dev && at.st_ino == st.st_ino ? path : std::string();
}

// A name beside path that no file has yet: "DIR/.BASE.XXXXXX".
std::string besideName(const std::string& path, std::uint64_t& seed) {
    static const char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const size_t slash = path.rfind('/');
    const size_t baseAt = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(0, baseAt) + "." + path.substr(baseAt) + ".";
    // splitmix64: a fresh draw per attempt.
    seed += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    for (int i = 0; i < 6; ++i, z /= 62) name += letters[z % 62];
    return name;
}

}  // namespace

void catchStopSignals(stopMessages style) {
    messageStyle.store(style == stopMessages::pilomar ? 0 : 1, std::memory_order_relaxed);
    // A temporary never outlives the run, whichever way it ends.
    std::atexit(dropTemporaryOutput);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStop;
    action.sa_mask = stopSet();
    for (int sig : stopSignals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

stopSignalsHeld::stopSignalsHeld() {
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, &before);
}

stopSignalsHeld::~stopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }

outputFile::~outputFile() {
    if (started)
        settle(false);
    else
        abandon();
}

bool outputFile::open(const std::string& given, bool viaTemporary) {
    if (fd >= 0 || started) {
        errno = EBUSY;
        return false;
    }
    name = given;
    finalPath = given;
    struct stat old;
    bool oldExists = false;
    if (viaTemporary) {
        struct stat link;
        bool beside = false;
        if (lstat(given.c_str(), &link) != 0) {
            beside = errno == ENOENT;
        } else if (S_ISREG(link.st_mode)) {
            // Also a file of several links: written in place, a stopped run
            // would leave it cut under every name. Replaced, its other
            // names keep the old table.
            beside = oldExists = true;
            old = link;
        } else if (S_ISLNK(link.st_mode) && stat(given.c_str(), &old) == 0 &&
                   S_ISREG(old.st_mode)) {
            // The file the link leads to is replaced; the link stays.
            if (char* real = realpath(given.c_str(), nullptr)) {
                finalPath = real;
                std::free(real);
                beside = oldExists = true;
            }
        } else if (S_ISLNK(link.st_mode) && stat(given.c_str(), &old) != 0 && errno == ENOENT) {
            // A link to no file yet: the file is made where it leads.
            const std::string end = endOfLinks(given);
            if (!end.empty()) {
                finalPath = end;
                beside = true;
            }
        }
        // A file this run could not write under its own name is not
        // replaced either.
        if (beside && oldExists && access(finalPath.c_str(), W_OK) != 0) return false;
        if (beside && oldExists && isStandardOutput(old)) beside = false;
        if (beside) {
            std::uint64_t seed = static_cast<std::uint64_t>(getpid()) << 32;
            struct timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            seed ^= static_cast<std::uint64_t>(now.tv_sec) * 1000000007ull +
                    static_cast<std::uint64_t>(now.tv_nsec);
            stopSignalsHeld held;
            for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
                tempPath = besideName(finalPath, seed);
                fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0 && errno != EEXIST) break;
            }
            if (fd < 0) {
                tempPath.clear();
                return false;
            }
            if (oldExists) {
                // As emptying the old file would have kept them.
                if (old.st_uid != geteuid() || old.st_gid != getegid()) {
                    int ignored = fchown(fd, old.st_uid, old.st_gid);
                    (void)ignored;
                }
                int ignored = fchmod(fd, old.st_mode & 07777);
                (void)ignored;
            }
            guard(tempPath, name, temporary);
            return true;
        }
    }
    {
        // A file this run creates is guarded from its first moment.
        stopSignalsHeld held;
        fd = ::open(given.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            guard(given, name, ownName);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    // An existing file, a FIFO (which may wait for its reader here) or a device.
    fd = ::open(given.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    return fd >= 0;
}

bool outputFile::target(struct stat& st) const {
    if (!tempPath.empty()) return stat(finalPath.c_str(), &st) == 0;
    return fd >= 0 && fstat(fd, &st) == 0;
}

bool outputFile::start() {
    if (fd < 0 || started) return false;
    if (tempPath.empty()) {
        struct stat st;
        if (fstat(fd, &st) != 0) return false;
        if (S_ISREG(st.st_mode)) {
            stopSignalsHeld held;
            if (ftruncate(fd, 0) != 0) return false;
            if (state.load(std::memory_order_relaxed) == unguarded && !isStandardOutput(st)) {
                // Through a link the file is removed, and its line names it.
                const std::string path = linkTarget(name, st);
                if (!path.empty()) guard(path, path, ownName);
            }
        }
    }
    started = true;  // the descriptor is the caller's stream's now
    return true;
}

bool outputFile::settle(bool keep) {
    if (!started || settled) return !settled;
    settled = true;
    stopSignalsHeld held;
    bool kept = true;
    if (!tempPath.empty()) {
        if (!keep || rename(tempPath.c_str(), finalPath.c_str()) != 0) {
            const int why = errno;
            unlink(tempPath.c_str());
            errno = why;
            kept = !keep;
        }
    }
    unguard();
    return kept;
}

void outputFile::abandon() {
    if (started || fd < 0) return;
    stopSignalsHeld held;
    ::close(fd);
    fd = -1;
    if (state.load(std::memory_order_relaxed) != unguarded) {
        unlink(guardedPath);
        unguard();
    }
}

void dropTemporaryOutput() {
    if (state.load(std::memory_order_acquire) != temporary) return;
    unlink(guardedPath);
    state.store(unguarded, std::memory_order_release);
}
