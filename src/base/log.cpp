#include "base/log.h"

#include "base/utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarvo {

bool tracing_enabled() { return std::getenv("TARVO_AI_LOG") != nullptr; }

void write_error_line(std::string_view line)
{
    // One write per line keeps lines from different threads whole.
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

namespace {

    // Characters that would take the line over on a terminal: the C0 and C1
    // controls and DEL, the line and paragraph separators, and the
    // bidirectional embeddings, overrides and isolates, which make the
    // text read in another order than it is written.
    bool takes_the_line_over(char32_t c)
    {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E)
            || (c >= 0x2066 && c <= 0x2069);
    }

}

std::string escape_outside_text(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t const start = offset;
        auto const character = utf8::next_if_valid(text, offset);
        if (!character) {
            // A byte that is no part of UTF-8 could start a control sequence
            // on a terminal that reads bytes; the next byte is read afresh.
            escaped += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[offset++]));
        } else if (*character == '\n') {
            escaped += "\\n";
        } else if (*character == '\r') {
            escaped += "\\r";
        } else if (*character == '\t') {
            escaped += "\\t";
        } else if (takes_the_line_over(*character)) {
            escaped += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(*character));
        } else {
            escaped.append(text.substr(start, offset - start));
        }
    }
    return escaped;
}

}
