#pragma once

// Diagnostics on standard error, one line each.
//
// Trace lines ("[tarvo-ai] " and the message) appear only while TARVO_AI_LOG
// is present in the environment, with any value, the empty one included. The
// variable is looked up for every line, so switching it takes effect at once.
//
// What a line quotes (a URL, a file name, a command name, the words of a page
// or of the service) comes from outside, and a line break or a terminal's
// control sequence in it would make the rest pass for a line of the
// program's own, as would a character that reorders what a person reads.
// So every argument is written escaped; the format text, the program's own,
// is written as it is.

#include <algorithm>
#include <fmt/format.h>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tarvo {

bool tracing_enabled();

// Writes `line` and a line feed on standard error in one write.
void write_error_line(std::string_view line);

// The text with what could take a line over written as escapes: \n, \r and
// \t; \uXXXX for the other controls (U+0000 to U+001F, U+007F to U+009F),
// the line and paragraph separators (U+2028, U+2029) and the bidirectional
// controls (U+202A to U+202E, U+2066 to U+2069); and \xNN for each byte that
// is not part of well-formed UTF-8. Other text stays as it is.
std::string escape_outside_text(std::string_view text);

namespace log_detail {

    // Text that is written escaped.
    struct EscapedText {
        std::string_view text;
    };

    // Any other value: written through its own formatter, then escaped.
    template<typename T> struct Escaped {
        T const& value;
    };

    // Numbers hold no characters to escape; a `char` is text.
    template<typename T> auto escaped(T const& value)
    {
        if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, char>)
            return value;
        else if constexpr (std::is_convertible_v<T const&, std::string_view>)
            return EscapedText { value };
        else
            return Escaped<T> { value };
    }

    template<typename... Args> std::string format_escaped(fmt::string_view format, Args const&... args)
    {
        // Kept here for the call: the format arguments refer to them.
        auto const arguments = std::make_tuple(escaped(args)...);
        return std::apply(
            [&](auto const&... each) { return fmt::vformat(format, fmt::make_format_args(each...)); }, arguments);
    }

}

// A trace line, written only when tracing is enabled. The message is not even
// formatted otherwise.
template<typename... Args> void log(fmt::format_string<Args...> format, Args&&... args)
{
    if (!tracing_enabled())
        return;
    write_error_line("[tarvo-ai] " + log_detail::format_escaped(format, args...));
}

// A failure report that is always written, whatever TARVO_AI_LOG says.
template<typename... Args> void report(fmt::format_string<Args...> format, Args&&... args)
{
    write_error_line(log_detail::format_escaped(format, args...));
}

}

template<> struct fmt::formatter<tarvo::log_detail::EscapedText> : fmt::formatter<std::string_view> {
    template<typename Context> auto format(tarvo::log_detail::EscapedText const& argument, Context& context) const
    {
        return fmt::formatter<std::string_view>::format(tarvo::escape_outside_text(argument.text), context);
    }
};

// Formats the value as its own formatter would, then escapes the result; the
// format spec (width, precision and the like) is its formatter's to read.
template<typename T> struct fmt::formatter<tarvo::log_detail::Escaped<T>> : fmt::formatter<T> {
    template<typename Context> auto format(tarvo::log_detail::Escaped<T> const& argument, Context& context) const
    {
        fmt::memory_buffer written;
        fmt::format_context inner(fmt::appender(written), context.args(), context.locale());
        fmt::formatter<T>::format(argument.value, inner);
        auto const text = tarvo::escape_outside_text(std::string_view(written.data(), written.size()));
        return std::copy(text.begin(), text.end(), context.out());
    }
};
