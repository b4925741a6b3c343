#include "config/places.h"

#include "base/log.h"
#include "base/utf8.h"
#include "config/built_in_origin.h"
#include "config/service_defaults.h"

#include <cstdlib>

namespace tarvo::config {

namespace {

    std::optional<std::string_view> environment(char const* name)
    {
        char const* value = std::getenv(name);
        if (!value || !utf8::is_valid(value))
            return std::nullopt;
        return std::string_view(value);
    }

    url::URL parse_default(std::string_view fallback)
    {
        auto parsed = url::parse(fallback);
        if (parsed.is_error()) {
            // A build fault, not a run-time condition.
            report("a valid default: {}", parsed.error().message);
            std::abort();
        }
        return parsed.release_value();
    }

    // A configured address, or nothing when it must fall back to the default.
    std::optional<url::URL> parse_configured(std::string_view value)
    {
        std::string_view text = utf8::trim(value);
        while (!text.empty() && text.back() == '/')
            text.remove_suffix(1);
        if (text.empty())
            return std::nullopt;

        std::string candidate(text);
        candidate.push_back('/');
        auto parsed = url::parse(candidate);
        if (parsed.is_error())
            return std::nullopt;
        auto const& scheme = parsed.value().scheme();
        if (scheme != "http" && scheme != "https")
            return std::nullopt;
        return parsed.release_value();
    }

    url::URL parse(std::optional<std::string_view> configured, std::string_view fallback)
    {
        if (configured) {
            if (auto address = parse_configured(*configured))
                return std::move(*address);
        }
        return parse_default(fallback);
    }

}

Places Places::from_env()
{
    auto const home = environment("TARVO_AI_URL");
    auto const auth = environment("TARVO_AUTH_URL");
    return create(home, auth);
}

Places Places::create(std::optional<std::string_view> home, std::optional<std::string_view> auth)
{
    return Places {
        .home = parse(home, config::DEFAULT_HOME_URL),
        .auth = parse(auth, config::DEFAULT_AUTH_URL),
    };
}

std::string Places::page_pattern() const { return home.origin().serialize() + "/*"; }

bool Places::in_app(url::URL const& url) const
{
    auto const& scheme = url.scheme();
    if (scheme == config::BUILT_IN_SCHEME || scheme == "about" || scheme == "blob" || scheme == "data")
        return true;
    // Built-in pages come from their own scheme, never over http, so no
    // http host is trusted for being the built-in one.
    if (scheme != "http" && scheme != "https")
        return false;
    return same_origin(url, home) || same_origin(url, auth);
}

bool same_origin(url::URL const& a, url::URL const& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.effective_port() == b.effective_port();
}

}
