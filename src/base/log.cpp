#include "base/log.h"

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

std::string escape_control_characters(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F are written in UTF-8 as C2 80 to C2 9F.
        bool const c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80
            && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) {
            escaped += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[++i]));
        } else if (byte == '\n') {
            escaped += "\\n";
        } else if (byte == '\r') {
            escaped += "\\r";
        } else if (byte == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            escaped += fmt::format("\\u{:04x}", byte);
        } else {
            escaped.push_back(text[i]);
        }
    }
    return escaped;
}

}
