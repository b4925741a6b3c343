#pragma once

// The program's two service addresses and the rule for which pages may stay
// inside its windows.

#include "base/url/url.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::config {

struct Places {
    // The service: where the web app lives and the base of every request of
    // the device agent. Its text always ends in "/".
    url::URL home;
    // The sign-in site: a second origin whose pages may stay inside the
    // program's windows. Nothing is ever sent to it.
    url::URL auth;

    // Reads TARVO_AI_URL and TARVO_AUTH_URL.
    static Places from_env();
    // Each configured value falls back to its built-in default, silently,
    // when it is absent, blank, not an absolute URL or not http(s).
    static Places create(std::optional<std::string_view> home, std::optional<std::string_view> auth);

    // The remote URL pattern under which the web app's pages are granted the
    // page commands: home's origin followed by "/*".
    std::string page_pattern() const;

    // Whether a URL may be shown inside the program's windows.
    bool in_app(url::URL const& url) const;
};

// Same scheme, same serialised host (or both none) and same effective port.
bool same_origin(url::URL const& a, url::URL const& b);

}
