#include "agent/safety/wide_delete.h"

#include "agent/safety/ascii.h"
#include "agent/safety/regex.h"
#include "base/utf8.h"

#include <algorithm>
#include <array>

namespace tarvo::agent::safety {

namespace {

    // Group 1: the options that follow "rm"; group 2: the rest of the segment.
    // Taking the options without giving any back changes nothing, since the
    // rest of the segment always matches whatever they leave; it keeps a long
    // run of options from costing a backtracking step each.
    Regex const& rm_pattern()
    {
        static Regex const rm
            = Regex::create_or_die(R"re((?i)(?:^|[\s;&|(])rm\s+((?:-{1,2}[\w-]+\s+)*+)(.*))re", "a valid pattern");
        return rm;
    }

    // The same, where "rm" may also come straight after a path or a backslash
    // ("/bin/rm", "./rm", "\rm"), the forms that get past an alias or a
    // function named rm.
    Regex const& escaped_rm_pattern()
    {
        static Regex const rm
            = Regex::create_or_die(R"re((?i)(?:^|[\s;&|(/\\])rm\s+((?:-{1,2}[\w-]+\s+)*+)(.*))re", "a valid pattern");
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

    // Whether `holds` is true for any word of `text`, split at Unicode white
    // space; stops at the first. Nothing is allocated, since a long command
    // can have tens of thousands of words.
    template<typename Predicate> bool any_word(std::string_view text, Predicate holds)
    {
        std::size_t word_start = std::string_view::npos;
        std::size_t offset = 0;
        while (offset < text.size()) {
            std::size_t const start = offset;
            bool const space = utf8::is_white_space(utf8::next(text, offset));
            if (space && word_start != std::string_view::npos) {
                if (holds(text.substr(word_start, start - word_start)))
                    return true;
                word_start = std::string_view::npos;
            } else if (!space && word_start == std::string_view::npos) {
                word_start = start;
            }
        }
        return word_start != std::string_view::npos && holds(text.substr(word_start));
    }

    bool is_recursive(std::string_view options)
    {
        return any_word(options, [](std::string_view word) {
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

    // Whether the first call of rm that `pattern` finds in one segment, free
    // of separators, is a wide delete.
    bool segment_is_wide_delete(std::string_view segment, Regex const& pattern)
    {
        auto found = pattern.find(segment);
        // A segment the engine cannot search at all counts as a wide delete, so
        // that it is not waved through.
        if (found.is_error())
            return true;
        auto const& match = found.value();
        if (!match || !is_recursive(match->group(1)))
            return false;
        return any_word(match->group(2), is_wide_target);
    }

    // The escaped forms only add: a segment that is a wide delete read with
    // the plain "rm" stays one, even where an escaped call comes first.
    bool segment_is_wide_delete(std::string_view segment)
    {
        return segment_is_wide_delete(segment, rm_pattern()) || segment_is_wide_delete(segment, escaped_rm_pattern());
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
