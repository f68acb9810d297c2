#include "checked_output.h"

#include "descriptor_limit.h"

#include <sys/stat.h>

#include <cerrno>

#include <cstdlib>
#include <iostream>

void openCheckedOutput(outputFile& output, const std::string& outFile, bool viaTemporary,
                       const fileIdentities& files) {
    struct stat out;
    if (!output.open(outFile, viaTemporary)) {
        const int why = errno;
        // Unopened, it may still be an input: that is the better message.
        if (stat(outFile.c_str(), &out) != 0 || files.outputAllowed(out, outFile, std::cerr))
            std::cerr << "error opening out file" << outFile << openFailureCause(why) << std::endl;
        std::exit(1);
    }
    if (output.target(out) && !files.outputAllowed(out, outFile, std::cerr)) {
        output.abandon();
        std::exit(1);
    }
    if (!output.start()) {
        output.abandon();
        std::cerr << "error opening out file" << outFile << std::endl;
        std::exit(1);
    }
}
