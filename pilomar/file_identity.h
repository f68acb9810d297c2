// fileIdentities: which files of a run are one and the same file, told by
// device and inode.
//
// Opening the output empties it, so it must be none of the files the run
// reads: not an input, not the order file. A pipe, FIFO or terminal is
// read only once, so one named as two inputs would share its lines out
// between the two columns. Inputs are told by the descriptor they were opened on,
// so a name that changes after the open cannot mislead the checks.
#ifndef PILOMAR_FILE_IDENTITY_H
#define PILOMAR_FILE_IDENTITY_H

#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

class fileIdentities {
public:
    // Before input name is opened, by its name alone: false, after its
    // error line, when it is a FIFO or socket that an earlier input's name
    // names too. Opening it again would wait for a second writer that may
    // never come (a small writer has written all and gone), so the names
    // are compared before the open, by stat.
    bool mayOpen(const std::string& name, std::ostream& err);
    // An input just opened on fd (by name when it is no longer open).
    // False, after its error line, when it is a file that can be read only
    // once and an earlier input is that file too.
    bool addInput(const std::string& name, int fd, std::ostream& err);
    // The order file, read whole already.
    void addOrder(const std::string& name);
    // False, after the error line for the output named outName, when out
    // is one of the files read. A character device such as /dev/null may
    // be read and written at once.
    bool outputAllowed(const struct stat& out, const std::string& outName,
                       std::ostream& err) const;

private:
    struct known {
        std::string name;
        dev_t dev;
        ino_t ino;
        bool order;
    };
    std::vector<known> files;
    std::vector<known> namedOnce;  // the FIFOs and sockets named so far, by mayOpen
};

#endif
