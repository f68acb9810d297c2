// The threads of this process and the signals each holds, as /proc shows
// them: a thread that a stream or a pool starts must hold the stop signals,
// so that only the main thread takes one (output_guard.h).
#ifndef TESTS_THREADS_THREAD_SIGNALS_H
#define TESTS_THREADS_THREAD_SIGNALS_H

#include <dirent.h>
#include <signal.h>

#include <fstream>
#include <set>
#include <string>

namespace threadsignals {

// The threads of this process, by id.
inline std::set<std::string> threadIds() {
    std::set<std::string> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(tasks))
            if (e->d_name[0] != '.') ids.insert(e->d_name);
        closedir(tasks);
    }
    return ids;
}

// The signals thread id holds, as its status gives them.
inline unsigned long long heldSignals(const std::string& id) {
    std::ifstream status("/proc/self/task/" + id + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 7, "SigBlk:") == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

// Which of SIGHUP, SIGINT and SIGTERM thread id does not hold: "" when none.
inline std::string stopSignalsNotHeld(const std::string& id) {
    const unsigned long long held = heldSignals(id);
    std::string missing;
    for (int sig : {SIGHUP, SIGINT, SIGTERM})
        if ((held & (1ull << (sig - 1))) == 0) missing += " " + std::to_string(sig);
    return missing;
}

}  // namespace threadsignals

#endif
