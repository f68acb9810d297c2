// shownText: a text of an input as an error message quotes it.
//
// A control byte would act on the terminal instead of showing: the
// carriage return of a CRLF table sends the cursor back and the rest of
// the message overwrites its start. Each is shown as its C escape
// instead (\r, \t, \n, else \xNN), so the message says what the line holds.
#ifndef PILOMAR_SHOWN_TEXT_H
#define PILOMAR_SHOWN_TEXT_H

#include <string>
#include <string_view>

inline std::string shownText(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\n') {
            shown += "\\n";
        } else {
            shown += "\\x";
            shown += hex[byte >> 4];
            shown += hex[byte & 0xf];
        }
    }
    return shown;
}

#endif
