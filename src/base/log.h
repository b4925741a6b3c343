#pragma once

// Diagnostics on standard error, one line each.
//
// Trace lines ("[tarvo-ai] " and the message) appear only while TARVO_AI_LOG
// is present in the environment, with any value, the empty one included. The
// variable is looked up for every line, so switching it takes effect at once.

#include <fmt/format.h>
#include <string_view>
#include <utility>

namespace tarvo {

bool tracing_enabled();

// Writes `line` and a line feed on standard error in one write.
void write_error_line(std::string_view line);

// A trace line, written only when tracing is enabled. The message is not even
// formatted otherwise.
template<typename... Args>
void log(fmt::format_string<Args...> format, Args&&... args)
{
    if (!tracing_enabled())
        return;
    write_error_line(fmt::format("[tarvo-ai] {}", fmt::format(format, std::forward<Args>(args)...)));
}

// A failure report that is always written, whatever TARVO_AI_LOG says.
template<typename... Args>
void report(fmt::format_string<Args...> format, Args&&... args)
{
    write_error_line(fmt::format(format, std::forward<Args>(args)...));
}

}
