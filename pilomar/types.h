// The shared vocabulary types of the merge program.
#ifndef PILOMAR_TYPES_H
#define PILOMAR_TYPES_H

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<std::string> vecString;
typedef std::uint64_t uint64l_t;
typedef double udou64_t;

#endif
