/*
 * Flattens a page's text onto one line by decoding it leniently and copying its code points, with
 * each run of line separators collapsed to one space.
 */
#include "agent/browser/one_line.h"

#include "base/utf8.h"

namespace tarvo::agent::browser {

namespace {

    bool separates_lines(char32_t code_point)
    {
        return (code_point >= 0x0A && code_point <= 0x0D) || (code_point >= 0x1C && code_point <= 0x1E)
            || code_point == 0x85 || code_point == 0x2028 || code_point == 0x2029;
    }

}

std::string on_one_line(std::string_view text)
{
    auto const valid = utf8::decode_lossy(text);
    std::string line;
    line.reserve(valid.size());
    bool in_separators = false;
    // utf8::next moves offset past each code point; a run at the start also becomes a space, so
    // "\n\na\r\nb" gives " a b".
    for (std::size_t offset = 0; offset < valid.size();) {
        char32_t const code_point = utf8::next(valid, offset);
        if (separates_lines(code_point)) {
            if (!in_separators)
                line += ' ';
            in_separators = true;
            continue;
        }
        in_separators = false;
        utf8::append(line, code_point);
    }
    return line;
}

}
