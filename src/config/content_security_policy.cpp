#include "config/content_security_policy.h"

#include "base/url/url.h"
#include "config/service_defaults.h"

#include <cstdio>
#include <cstdlib>

namespace tarvo::config {

namespace {

    struct Directive {
        char const* name;
        std::vector<std::string> sources;
    };

    void append_joined(std::string& text, std::vector<std::string> const& sources)
    {
        for (auto const& source : sources)
            text += " " + source;
    }

}

std::string web_app_origin()
{
    auto home = url::parse(DEFAULT_HOME_URL);
    if (home.is_error()) {
        std::fprintf(stderr, "a valid default: %s\n", home.error().message.c_str());
        std::abort();
    }
    return home.value().origin().serialize();
}

std::string content_security_policy(std::vector<std::string> const& script_hashes)
{
    // The "ipc" sources reach the command bridge; the web-app origin and the
    // loopback forms let the start page probe the service.
    std::vector<Directive> const directives {
        { "default-src", { "'self'" } },
        { "script-src", { "'self'" } },
        { "style-src", { "'self'" } },
        { "img-src", { "'self'", "data:" } },
        { "connect-src",
            { "'self'", "ipc:", "http://ipc.localhost", web_app_origin(), "http://localhost:*",
                "http://127.0.0.1:*" } },
    };
    std::string policy;
    for (auto const& directive : directives) {
        if (!policy.empty())
            policy += "; ";
        policy += directive.name;
        append_joined(policy, directive.sources);
        if (std::string_view(directive.name) == "script-src")
            append_joined(policy, script_hashes);
    }
    return policy;
}

}
