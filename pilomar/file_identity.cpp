/*
 * Recognises one file under several names by its device and inode pair. Names of FIFOs and sockets
 * are compared before the open, inputs again once they are open, and both inputs and the order
 * file go on one list. The output is checked against that list, so its check must come after they
 * have been added.
 */
#include "file_identity.h"

#include <unistd.h>

namespace {

void sameFileReadOnce(const std::string& name, const std::string& earlier, std::ostream& err) {
    err << "error opening in file " << name << ": the same file as in file " << earlier
        << ", and it can be read only once" << std::endl;
}

}  // namespace

bool fileIdentities::mayOpen(const std::string& name, std::ostream& err) {
    struct stat st;
    // A name that cannot be looked up fails in the open, with its own line.
    if (stat(name.c_str(), &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return true;
    for (const known& file : namedOnce) {
        if (file.dev != st.st_dev || file.ino != st.st_ino) continue;
        sameFileReadOnce(name, file.name, err);
        return false;
    }
    // Kept apart from files: an entry there would make addInput refuse this very input as its own
    // duplicate.
    namedOnce.push_back({name, st.st_dev, st.st_ino, false});
    return true;
}

bool fileIdentities::addInput(const std::string& name, int fd, std::ostream& err) {
    struct stat st;
    // An input that cannot be looked up is accepted but not recorded.
    if ((fd >= 0 ? fstat(fd, &st) : stat(name.c_str(), &st)) != 0) return true;
    // A terminal shares its lines out as a pipe does; other devices, such
    // as /dev/null, and regular files are read afresh by each open.
    const bool readOnce =
        S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || (S_ISCHR(st.st_mode) && fd >= 0 && isatty(fd));
    if (readOnce) {
        for (const known& file : files) {
            if (file.order || file.dev != st.st_dev || file.ino != st.st_ino) continue;
            sameFileReadOnce(name, file.name, err);
            return false;
        }
    }
    // Regular files are recorded too, even when named twice, because outputAllowed must find them.
    files.push_back({name, st.st_dev, st.st_ino, false});
    return true;
}

void fileIdentities::addOrder(const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) == 0) files.push_back({name, st.st_dev, st.st_ino, true});
}

bool fileIdentities::outputAllowed(const struct stat& out, const std::string& outName,
                                   std::ostream& err) const {
    // Comes before the search, since /dev/null as both input and output would match there.
    if (S_ISCHR(out.st_mode)) return true;
    for (const known& file : files) {
        if (file.dev != out.st_dev || file.ino != out.st_ino) continue;
        err << "error opening out file" << outName << ": the same file as "
            << (file.order ? "order file " : "in file ") << file.name << std::endl;
        return false;
    }
    return true;
}
