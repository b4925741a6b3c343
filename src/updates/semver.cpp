/*
 * Parses, prints and orders semantic versions. read_version peels off build metadata after the
 * first "+", then pre-release identifiers after the first "-" of what remains, and needs exactly
 * three dot-separated numbers in the rest. parse_version quotes the whole text in any error.
 * compare_precedence orders by the three numbers and then by pre-release identifiers, ignoring
 * build metadata. version_differs uses the defaulted equality instead, which does compare build
 * metadata.
 */
#include "updates/semver.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace tarvo::updates {

namespace {

    bool is_digits(std::string_view text)
    {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    bool is_identifier(std::string_view text)
    {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        });
    }

    Result<std::uint64_t> read_number(std::string_view text, char const* part)
    {
        if (!is_digits(text))
            return Error(fmt::format("the {} version is not a number", part));
        // Leading zeros are refused: "0" passes and "01" fails.
        if (text.size() > 1 && text.front() == '0')
            return Error(fmt::format("the {} version has a leading zero", part));
        std::uint64_t value = 0;
        // Overflow shows as an error from from_chars: "18446744073709551616", one more than the
        // largest uint64, fails as too large.
        auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            return Error(fmt::format("the {} version is too large", part));
        return value;
    }

    // Splits at dots, and each identifier must be non-empty and made of [0-9A-Za-z-].
    // `numbers_checked` turns on the leading-zero rule for all-digit identifiers, which
    // pre-release uses and build metadata does not: "+007" passes, "-007" fails.
    Result<std::vector<std::string>> read_identifiers(std::string_view text, bool numbers_checked, char const* part)
    {
        std::vector<std::string> identifiers;
        size_t start = 0;
        while (true) {
            size_t const dot = text.find('.', start);
            auto const identifier
                = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
            if (!is_identifier(identifier))
                return Error(fmt::format("an empty or invalid {} identifier", part));
            if (numbers_checked && is_digits(identifier) && identifier.size() > 1 && identifier.front() == '0')
                return Error(fmt::format("a numeric {} identifier has a leading zero", part));
            identifiers.emplace_back(identifier);
            if (dot == std::string_view::npos)
                return identifiers;
            start = dot + 1;
        }
    }

    // Numeric identifiers compare as numbers and come before alphanumeric
    // ones, which compare as ASCII text.
    std::strong_ordering compare_identifier(std::string const& a, std::string const& b)
    {
        bool const a_number = is_digits(a);
        bool const b_number = is_digits(b);
        if (a_number && b_number) {
            // Pre-release numbers have no leading zeros, so the longer one is the larger: "9" <
            // "10" by size, and equal sizes compare digit by digit as text.
            if (a.size() != b.size())
                return a.size() <=> b.size();
            return a.compare(b) <=> 0;
        }
        if (a_number != b_number)
            return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
        return a.compare(b) <=> 0;
    }

}

std::string Version::to_string() const
{
    auto text = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre_release.empty())
        text += fmt::format("-{}", fmt::join(pre_release, "."));
    if (!build.empty())
        text += fmt::format("+{}", fmt::join(build, "."));
    return text;
}

namespace {

    Result<Version> read_version(std::string_view text)
    {
        Version version;
        auto core = text;
        // Build metadata is split off first, so a "-" inside it, as in "1.0.0+exp-7", is not taken
        // for a pre-release.
        if (size_t const plus = core.find('+'); plus != std::string_view::npos) {
            version.build = TRY(read_identifiers(core.substr(plus + 1), false, "build metadata"));
            core = core.substr(0, plus);
        }
        if (size_t const hyphen = core.find('-'); hyphen != std::string_view::npos) {
            version.pre_release = TRY(read_identifiers(core.substr(hyphen + 1), true, "pre-release"));
            core = core.substr(0, hyphen);
        }
        size_t const first = core.find('.');
        size_t const second = first == std::string_view::npos ? first : core.find('.', first + 1);
        if (second == std::string_view::npos || core.find('.', second + 1) != std::string_view::npos)
            return Error("it needs major.minor.patch");
        version.major = TRY(read_number(core.substr(0, first), "major"));
        version.minor = TRY(read_number(core.substr(first + 1, second - first - 1), "minor"));
        version.patch = TRY(read_number(core.substr(second + 1), "patch"));
        return version;
    }

}

Result<Version> parse_version(std::string_view text)
{
    auto version = read_version(text);
    if (version.is_error())
        return Error(fmt::format("\"{}\" is not a semantic version: {}", text, version.error().message));
    return version;
}

std::strong_ordering compare_precedence(Version const& a, Version const& b)
{
    if (auto order = a.major <=> b.major; order != 0)
        return order;
    if (auto order = a.minor <=> b.minor; order != 0)
        return order;
    if (auto order = a.patch <=> b.patch; order != 0)
        return order;
    // When either side has no pre-release, comparing the empty() flags puts the pre-release first.
    // For 1.0.0-alpha against 1.0.0, false <=> true gives less; two empty lists are equal.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();
    size_t const common = std::min(a.pre_release.size(), b.pre_release.size());
    for (size_t i = 0; i < common; ++i) {
        if (auto order = compare_identifier(a.pre_release[i], b.pre_release[i]); order != 0)
            return order;
    }
    // When all shared identifiers are equal, the longer list is greater, so 1.0.0-alpha <
    // 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

// Uses equality, not precedence: 1.0.0+a and 1.0.0+b differ, and so does an older release.
bool version_differs(Version const& current, Version const& release) { return !(current == release); }

}
