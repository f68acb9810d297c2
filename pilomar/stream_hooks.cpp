// The descriptor behind a std::ifstream, and the set-up messages of BGZF.
//
// The standard file buffer keeps its descriptor in a protected member;
// a class derived from it may name that member, so a pointer to it, taken
// through the derived class, reads it from any file buffer (GNU libstdc++).
#include "stream_hooks.h"

#include "tool_setup.h"

namespace {

struct filebufDescriptor : std::filebuf {
    static int of(std::filebuf& buf) { return (buf.*&filebufDescriptor::_M_file).fd(); }
};

}  // namespace

int inputDescriptor(std::ifstream& stream) {
    return stream.is_open() ? filebufDescriptor::of(*stream.rdbuf()) : -1;
}

std::string prepareOutput(obgzfstream& stream) {
    switch (stream.prepare()) {
    case bgzfstreambuf::noFault: return std::string();
    case bgzfstreambuf::threadFault:
        return "error starting " + std::to_string(stream.thread_count()) + " threads";
    case bgzfstreambuf::memoryFault: break;
    }
    return outOfMemoryMessage;
}
