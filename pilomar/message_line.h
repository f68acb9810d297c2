// One message line in one write.
//
// Standard error is unbuffered: each piece of a chained << goes out as a
// write of its own, and a run of thousands of inputs tells a few lines
// about each one. The pieces are put together first, formatted as the
// stream formats them by default, and the line goes out whole, where the
// chain would have written it.
#ifndef PILOMAR_MESSAGE_LINE_H
#define PILOMAR_MESSAGE_LINE_H

#include <ostream>
#include <sstream>

template <class... Pieces>
void writeLine(std::ostream& to, const Pieces&... pieces) {
    std::ostringstream line;
    (line << ... << pieces);
    line << '\n';
    to << line.str() << std::flush;
}

#endif
