// The output file of a run, and its removal when a signal stops the run.
//
// An output is opened without being emptied, so that its open descriptor
// can be compared with the inputs first; only then is a regular file
// emptied. From then on SIGINT, SIGTERM and SIGHUP remove it before the
// tool exits with 128 + the signal's number, as gzip does: a stopped run
// leaves no table that looks complete. For a symbolic link that is the
// file it leads to, not the link. Devices, FIFOs and standard output are
// never removed. With a temporary name the data goes to a new file
// beside the output, which replaces the output's name only once it is
// complete, so even SIGKILL leaves the output absent or as it was.
//
// The handler runs on a path kept in a static buffer: unlink, write(2)
// and _exit, nothing else.
#ifndef GZIO_OUTPUT_GUARD_H
#define GZIO_OUTPUT_GUARD_H

#include <signal.h>
#include <sys/stat.h>

#include <string>

enum class stopMessages { pilomar, gzunpack };

// Catches the three stop signals (not one the tool was started with
// ignored, as nohup leaves SIGHUP); the messages are in the tool's style.
void catchStopSignals(stopMessages style);

// Holds the stop signals in this thread for its lifetime. A thread started
// meanwhile keeps them held for good, so only the main thread takes them
// and can keep them out of a step such as the final rename.
class stopSignalsHeld {
public:
    stopSignalsHeld();
    ~stopSignalsHeld();
    stopSignalsHeld(const stopSignalsHeld&) = delete;
    stopSignalsHeld& operator=(const stopSignalsHeld&) = delete;

private:
    sigset_t before;
};

// One per run: the signal handler knows a single output.
class outputFile {
public:
    outputFile() = default;
    ~outputFile();
    outputFile(const outputFile&) = delete;
    outputFile& operator=(const outputFile&) = delete;

    // Opens name to be written, creating it, but not emptying it. With
    // viaTemporary, a name that is a regular file (or a link to one) or no
    // file yet gets a new file beside it instead, with the permissions a
    // plain create or the old file would have; the other hard links of an
    // old file keep what it held. False with errno set.
    bool open(const std::string& name, bool viaTemporary);
    int descriptor() const { return fd; }
    // What the name stands for now, to compare with the inputs: the opened
    // file, or with a temporary the file the name leads to; false if none.
    bool target(struct stat& st) const;
    // Empties a regular file and guards it from now on. The descriptor then
    // belongs to the caller, whose stream closes it. A temporary is removed
    // by any exit that comes before settle.
    bool start();
    // Ends the guard. With keep, a temporary replaces the name (false, with
    // errno, when it cannot); without, a temporary is removed and the name
    // stays as it was. A file written under its own name stays either way.
    bool settle(bool keep);
    // Closes and removes what this run made, for a refused output.
    void abandon();

private:
    std::string name;       // as given
    std::string finalPath;  // what the temporary replaces
    std::string tempPath;   // empty when written under its own name
    int fd = -1;
    bool started = false;
    bool settled = false;
};

// Removes a temporary output that was not settled: at exit, and from the
// handler of a failure that ends the tool at once (memory running out).
// Async-signal-safe.
void dropTemporaryOutput();

#endif
