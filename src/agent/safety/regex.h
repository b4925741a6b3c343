#pragma once

// A compiled PCRE2 pattern in the dialect of the safety checks: UTF-8 with
// Unicode "\b", "\w" and "\s", "^" and "$" only at the ends of the whole text,
// and "." stopping at a line feed. A Regex is immutable once built, so one
// instance may be searched from many threads at once; each search brings its
// own match data.

#include "base/result.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_8;

namespace tarvo::agent::safety {

// The first match of a search: the whole match is group 0, then the capture
// groups in the order of their opening parentheses.
class Match {
public:
    Match(std::string_view subject, std::vector<std::size_t> offsets)
        : m_subject(subject)
        , m_offsets(std::move(offsets))
    {
    }

    // The text that group `index` matched; empty when the group did not take
    // part in the match.
    std::string_view group(std::size_t index) const;

private:
    std::string_view m_subject;
    // Start and end offset of each group; the engine's "unset" value for
    // groups that did not take part.
    std::vector<std::size_t> m_offsets;
};

class Regex {
public:
    // Compiles the pattern, with the JIT where the machine has one. The error
    // names what the engine rejected and where.
    static Result<Regex> create(std::string_view pattern);

    // For the program's own constant patterns: one the engine rejects is a
    // defect, so the program ends with `expectation` and the engine's reason.
    static Regex create_or_die(std::string_view pattern, std::string_view expectation);

    // Whether the pattern matches anywhere in `subject`. Where the engine's
    // usual bounds on its work are too small, it searches again without them,
    // so an error means only that it could not search at all (out of memory),
    // not that nothing matched.
    Result<bool> is_match(std::string_view subject) const;

    // The earliest match with its groups, none when there is none; an error
    // as for is_match.
    Result<std::optional<Match>> find(std::string_view subject) const;

private:
    struct CodeDeleter {
        void operator()(pcre2_real_code_8*) const;
    };

    explicit Regex(pcre2_real_code_8* code)
        : m_code(code)
    {
    }

    std::unique_ptr<pcre2_real_code_8, CodeDeleter> m_code;
};

}
