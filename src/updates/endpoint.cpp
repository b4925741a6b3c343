/*
 * Builds the update service URL. The base comes from TARVO_UPDATES_URL or the default, with
 * trailing slashes removed. Then comes a path with {{target}}, {{arch}} and {{current_version}}
 * placeholders and, when the build number parses, a build query. fill_placeholders later
 * substitutes those names, matching both the literal braces and their percent-encoded form.
 */
#include "updates/endpoint.h"

#include "base/utf8.h"

#include <charconv>
#include <cstdlib>
#include <fmt/format.h>

namespace tarvo::updates {

namespace {

    constexpr char PRODUCT_SLUG[] = "tarvo-ai";

    // An unsigned 64-bit decimal number with an optional "+", white space
    // around it ignored.
    std::optional<std::uint64_t> read_build_number(std::string_view text)
    {
        text = utf8::trim(text);
        if (text.starts_with('+'))
            text.remove_prefix(1);
        // Checking the first character rejects an empty string, a second "+" or a "-" before
        // from_chars runs; trailing text after the digits makes the whole number invalid.
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return std::nullopt;
        std::uint64_t value = 0;
        auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

    void replace_all(std::string& text, std::string_view from, std::string_view to)
    {
        // The search resumes after the inserted text, so a replacement that contains the pattern
        // is not replaced again.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }

}

Result<url::URL> endpoint_from(std::optional<std::string_view> base, std::string_view build_number)
{
    std::string text(base.value_or(DEFAULT_UPDATES_URL));
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    // Each quadruple brace in the format string yields a double brace, so the path ends in
    // /{{target}}/{{arch}}/{{current_version}}.
    text += fmt::format("/api/updates/{}/{{{{target}}}}/{{{{arch}}}}/{{{{current_version}}}}", PRODUCT_SLUG);
    if (auto const number = read_build_number(build_number))
        text += fmt::format("?build={}", *number);
    auto parsed = url::parse(text);
    if (parsed.is_error())
        return Error(fmt::format("bad update URL {}: {}", text, parsed.error().message));
    return parsed;
}

Result<url::URL> endpoint()
{
    char const* value = std::getenv("TARVO_UPDATES_URL");
    std::optional<std::string_view> base;
    // A value that is not valid UTF-8 is ignored, and the default base is used.
    if (value && utf8::is_valid(value))
        base = value;
    return endpoint_from(base, BUILD_NUMBER);
}

Result<url::URL> fill_placeholders(
    url::URL const& endpoint, std::string_view current_version, std::string_view target, std::string_view arch)
{
    std::string text = endpoint.href();
    for (auto const& [name, value] : { std::pair { "current_version", url::percent_encode_component(current_version) },
             std::pair { "target", std::string(target) }, std::pair { "arch", std::string(arch) } }) {
        replace_all(text, fmt::format("{{{{{}}}}}", name), value);
        replace_all(text, fmt::format("%7B%7B{}%7D%7D", name), value);
    }
    return url::parse(text);
}

}
