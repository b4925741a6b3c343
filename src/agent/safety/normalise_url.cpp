#include "agent/safety/normalise_url.h"

#include "base/utf8.h"

#include <array>
#include <fmt/format.h>
#include <string>

namespace tarvo::agent::safety {

namespace {

    // Kept as written so that they are refused by name rather than read as a host.
    constexpr std::array<std::string_view, 4> KEPT_PREFIXES = { "about:", "data:", "javascript:", "file:" };

    bool keeps_its_scheme(std::string_view text)
    {
        if (text.find("://") != std::string_view::npos)
            return true;
        for (auto prefix : KEPT_PREFIXES) {
            if (text.starts_with(prefix))
                return true;
        }
        return false;
    }

    Error not_a_web_address(std::string_view text)
    {
        return Error(fmt::format("\u201c{}\u201d isn't a web address.", text));
    }

}

Result<url::URL> normalise_url(std::string_view text)
{
    // The trimming and the refusal sentences need well-formed text.
    std::string const decoded = utf8::decode_lossy(text);
    std::string_view const trimmed = utf8::trim(decoded);
    if (trimmed.empty())
        return Error("No address was given.");

    std::string const candidate = keeps_its_scheme(trimmed) ? std::string(trimmed) : fmt::format("https://{}", trimmed);
    auto parsed = url::parse(candidate);
    if (parsed.is_error())
        return not_a_web_address(trimmed);
    auto address = parsed.release_value();

    if (address.scheme() == "http" || address.scheme() == "https") {
        if (!address.host() || address.host()->empty())
            return not_a_web_address(trimmed);
        return address;
    }
    return Error(
        fmt::format("Tarvo AI's browser only opens web pages (http and https), not {}: addresses.", address.scheme()));
}

}
