// openCheckedOutput: the output of a merge, opened and emptied only when it
// is none of the files the run reads.
//
// The output is opened without being emptied, so what the name stands for
// can be compared with the opened inputs and the order file; only then is
// it emptied and guarded (output_guard.h). Every failure gives false after
// its one line, the output as it was.
#ifndef PILOMAR_CHECKED_OUTPUT_H
#define PILOMAR_CHECKED_OUTPUT_H

#include "file_identity.h"
#include "output_guard.h"

#include <string>

bool openCheckedOutput(outputFile& output, const std::string& outFile, bool viaTemporary,
                       const fileIdentities& files);

#endif
