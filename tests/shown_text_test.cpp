// An input's text as error messages quote it: printable bytes as they are,
// control bytes as escapes, so no byte of a line acts on the terminal.
#include "shown_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(ShownText, ControlBytesAreEscapedAndTheRestKept) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"7", "7"},
        {"7\r", "7\\r"},
        {"a\tb\nc", "a\\tb\\nc"},
        {std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
        {"\xc3\xa9 \\ ~", "\xc3\xa9 \\ ~"},  // UTF-8, a backslash, the last printable byte
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shownText(c.text), c.shown) << c.shown;
}
