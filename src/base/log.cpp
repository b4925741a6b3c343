#include "base/log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarvo {

bool tracing_enabled()
{
    return std::getenv("TARVO_AI_LOG") != nullptr;
}

void write_error_line(std::string_view line)
{
    // One write per line keeps lines from different threads whole.
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}
