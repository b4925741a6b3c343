#define PCRE2_CODE_UNIT_WIDTH 8

#include "agent/safety/regex.h"

#include "base/log.h"

#include <cstdint>
#include <cstdlib>
#include <fmt/format.h>
#include <pcre2.h>

namespace tarvo::agent::safety {

namespace {

    // Invalid UTF-8 in a subject never matches anything instead of being refused,
    // so any bytes can be searched.
    constexpr std::uint32_t COMPILE_OPTIONS = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF;

    std::string error_text(int code)
    {
        PCRE2_UCHAR buffer[256];
        if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
            return fmt::format("error {}", code);
        return reinterpret_cast<char const*>(buffer);
    }

    struct MatchDataDeleter {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    };
    using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

    bool gave_up(int result)
    {
        return result == PCRE2_ERROR_JIT_STACKLIMIT || result == PCRE2_ERROR_MATCHLIMIT
            || result == PCRE2_ERROR_DEPTHLIMIT || result == PCRE2_ERROR_HEAPLIMIT;
    }

    // Lifts every bound on the interpreter's work. Built once and never
    // changed afterwards (the engine only reads it), so all threads share it.
    pcre2_match_context* unbounded()
    {
        static pcre2_match_context* const context = [] {
            auto* made = pcre2_match_context_create(nullptr);
            if (made) {
                pcre2_set_match_limit(made, UINT32_MAX);
                pcre2_set_depth_limit(made, UINT32_MAX);
                pcre2_set_heap_limit(made, UINT32_MAX);
            }
            return made;
        }();
        return context;
    }

    // Runs one search. The JIT works on a small fixed stack and the engine
    // bounds its backtracking; when either is too small for a long subject,
    // the interpreter tries again without bounds, so that the answer is the
    // pattern's and not a give-up. The patterns of the safety checks cost time
    // in proportion to the subject, so the second search ends soon too.
    int search(pcre2_code const* code, std::string_view subject, pcre2_match_data* data)
    {
        auto const* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
        int result = pcre2_match(code, bytes, subject.size(), 0, 0, data, nullptr);
        if (gave_up(result) && unbounded()) {
            result = pcre2_match(code, bytes, subject.size(), 0, PCRE2_NO_JIT, data, unbounded());
        }
        return result;
    }

}

std::string_view Match::group(std::size_t index) const
{
    if (2 * index + 1 >= m_offsets.size() || m_offsets[2 * index] == PCRE2_UNSET)
        return {};
    auto const start = m_offsets[2 * index];
    return m_subject.substr(start, m_offsets[2 * index + 1] - start);
}

void Regex::CodeDeleter::operator()(pcre2_code* code) const { pcre2_code_free(code); }

Result<Regex> Regex::create(std::string_view pattern)
{
    struct ContextDeleter {
        void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
    };
    std::unique_ptr<pcre2_compile_context, ContextDeleter> context(pcre2_compile_context_create(nullptr));
    if (!context)
        return Error("the pattern engine is out of memory");
    // Only a line feed ends a line, whatever the library was built with.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);

    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    auto* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), COMPILE_OPTIONS,
        &error_code, &error_offset, context.get());
    if (!code)
        return Error(fmt::format("{} at offset {}", error_text(error_code), error_offset));
    // Without a JIT for this machine the interpreter serves, with the same results.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return Regex(code);
}

Regex Regex::create_or_die(std::string_view pattern, std::string_view expectation)
{
    auto regex = create(pattern);
    if (regex.is_error()) {
        report("{}: {}: {}", expectation, pattern, regex.error().message);
        std::abort();
    }
    return regex.release_value();
}

Result<bool> Regex::is_match(std::string_view subject) const
{
    MatchData data(pcre2_match_data_create(1, nullptr));
    if (!data)
        return Error("the pattern engine is out of memory");
    int const result = search(m_code.get(), subject, data.get());
    if (result == PCRE2_ERROR_NOMATCH)
        return false;
    if (result < 0)
        return Error(error_text(result));
    return true;
}

Result<std::optional<Match>> Regex::find(std::string_view subject) const
{
    MatchData data(pcre2_match_data_create_from_pattern(m_code.get(), nullptr));
    if (!data)
        return Error("the pattern engine is out of memory");
    int const result = search(m_code.get(), subject, data.get());
    if (result == PCRE2_ERROR_NOMATCH)
        return std::optional<Match> {};
    if (result < 0)
        return Error(error_text(result));
    auto const* offsets = pcre2_get_ovector_pointer(data.get());
    auto const count = 2 * std::size_t { pcre2_get_ovector_count(data.get()) };
    return std::optional<Match> { Match(subject, std::vector<std::size_t>(offsets, offsets + count)) };
}

}
