#include "agent/safety/wide_delete.h"

#include "agent/safety/ascii.h"
#include "agent/safety/regex.h"
#include "base/utf8.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tarvo::agent::safety {

namespace {

    // Group 1: the options that follow "rm"; group 2: the rest of the segment.
    Regex const& rm_pattern()
    {
        static Regex const rm
            = Regex::create_or_die(R"re((?i)(?:^|[\s;&|(])rm\s+((?:-{1,2}[\w-]+\s+)*)(.*))re", "a valid pattern");
        return rm;
    }

    // Compared after quotation marks, trailing slashes and ASCII case are gone.
    constexpr std::array<std::string_view, 21> PROTECTED_TARGETS = {
        "*",
        ".",
        "~",
        "/*",
        "..",
        "~/*",
        "/usr",
        "/etc",
        "/bin",
        "/var",
        "/opt",
        "$home",
        "/home",
        "/sbin",
        "/users",
        "${home}",
        "$home/*",
        "/system",
        "/library",
        "/private",
        "/applications",
    };

    bool is_segment_end(char c) { return c == '\n' || c == '&' || c == ';' || c == '|'; }

    // The words of `text`, split at Unicode white space.
    std::vector<std::string_view> words(std::string_view text)
    {
        std::vector<std::string_view> result;
        std::size_t word_start = std::string_view::npos;
        std::size_t offset = 0;
        while (offset < text.size()) {
            std::size_t const start = offset;
            bool const space = utf8::is_white_space(utf8::next(text, offset));
            if (space && word_start != std::string_view::npos) {
                result.push_back(text.substr(word_start, start - word_start));
                word_start = std::string_view::npos;
            } else if (!space && word_start == std::string_view::npos) {
                word_start = start;
            }
        }
        if (word_start != std::string_view::npos)
            result.push_back(text.substr(word_start));
        return result;
    }

    bool is_recursive(std::string_view options)
    {
        return std::ranges::any_of(words(options), [](std::string_view word) {
            if (word == "--recursive")
                return true;
            return !word.starts_with("--") && word.find_first_of("rR") != std::string_view::npos;
        });
    }

    bool is_wide_target(std::string_view word)
    {
        auto const is_quote = [](char c) { return c == '\'' || c == '"'; };
        while (!word.empty() && is_quote(word.front()))
            word.remove_prefix(1);
        while (!word.empty() && is_quote(word.back()))
            word.remove_suffix(1);
        while (!word.empty() && word.back() == '/')
            word.remove_suffix(1);
        if (word.empty())
            return true;
        return std::ranges::find(PROTECTED_TARGETS, to_ascii_lowercase(word)) != PROTECTED_TARGETS.end();
    }

    // Whether one segment, free of separators, is a wide delete.
    bool segment_is_wide_delete(std::string_view segment)
    {
        auto found = rm_pattern().find(segment);
        // A segment the engine cannot judge counts as a wide delete, so that a
        // tangled command is not waved through.
        if (found.is_error())
            return true;
        auto const& match = found.value();
        if (!match || !is_recursive(match->group(1)))
            return false;
        return std::ranges::any_of(words(match->group(2)), is_wide_target);
    }

}

bool wide_delete(std::string_view command)
{
    std::size_t start = 0;
    while (start <= command.size()) {
        auto const end = std::find_if(command.begin() + start, command.end(), is_segment_end) - command.begin();
        if (segment_is_wide_delete(command.substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

}
