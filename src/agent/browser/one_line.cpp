#include "agent/browser/one_line.h"

namespace tarvo::agent::browser {

namespace {

    // The length in bytes of the line break that `text` begins with, or 0.
    std::size_t break_length(std::string_view text)
    {
        auto const first = static_cast<unsigned char>(text.front());
        if ((first >= 0x0a && first <= 0x0d) || (first >= 0x1c && first <= 0x1e))
            return 1;
        for (std::string_view const wide : { "\u0085", "\u2028", "\u2029" })
            if (text.starts_with(wide))
                return wide.size();
        return 0;
    }

}

std::string one_line(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        auto const length = break_length(text.substr(position));
        if (length == 0) {
            out += text[position++];
            continue;
        }
        out += ' ';
        position += length;
    }
    return out;
}

}
