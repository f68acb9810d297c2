// The open-file limit of a run with many inputs.
//
// Every input is open for the whole walk, so a cohort of thousands needs
// thousands of descriptors at once. The soft limit is raised to the hard
// one at start, which any process may do; when the inputs still do not
// fit, the run says so before it opens anything, instead of failing at
// the first input beyond the limit.
#ifndef PILOMAR_DESCRIPTOR_LIMIT_H
#define PILOMAR_DESCRIPTOR_LIMIT_H

#include <cstddef>
#include <string>

// Raises the soft limit on open files to the hard limit; then, when
// inputs files do not fit under it, sets message to the one line that
// says so and returns false. Besides its inputs a run holds the
// descriptors open at its start (standard input, output and error, and
// any the caller left open) and those of its output (outputDescriptors);
// the order file is read and closed before any input is opened.
bool inputsFitOpenFileLimit(std::size_t inputs, std::size_t outputDescriptors, std::string& message);

// Makes room in the descriptor table for descriptors numbered below
// count, or as many as the limit allows. The kernel grows the table as
// opens need it, and once threads share the table each growth waits for
// the readers of the old one to be done (about 10 ms a time): grown before
// the first thread starts, it never waits.
void reserveDescriptorTable(std::size_t count);

// The output file alone: the compression threads of a BGZF output hand
// their blocks over in memory, with no pipe.
inline std::size_t outputDescriptors() { return 1; }

// ": too many open files" and the like when err (an errno value of a
// failed open) is the descriptor limit or memory; "" for any other cause.
const char* openFailureCause(int err);

#endif
