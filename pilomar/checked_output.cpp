/*
 * Takes the caller's outputFile through open, target and start in that order; a failure after open
 * goes through abandon, so true means a started output.
 */
#include "checked_output.h"

#include "descriptor_limit.h"

#include <sys/stat.h>

#include <cerrno>

#include <iostream>

bool openCheckedOutput(outputFile& output, const std::string& outFile, bool viaTemporary,
                       const fileIdentities& files) {
    struct stat out;
    if (!output.open(outFile, viaTemporary)) {
        // Saved first, since the stat below may overwrite errno.
        const int why = errno;
        // Unopened, it may still be an input: that is the better message.
        if (stat(outFile.c_str(), &out) != 0 || files.outputAllowed(out, outFile, std::cerr))
            std::cerr << "error opening out file" << outFile << openFailureCause(why) << std::endl;
        return false;
    }
    // With a temporary, target is false while the name leads to no file: there is nothing to
    // compare, and start follows.
    if (output.target(out) && !files.outputAllowed(out, outFile, std::cerr)) {
        output.abandon();
        return false;
    }
    if (!output.start()) {
        output.abandon();
        std::cerr << "error opening out file" << outFile << std::endl;
        return false;
    }
    return true;
}
