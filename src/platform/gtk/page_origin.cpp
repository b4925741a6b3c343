#include "platform/gtk/page_origin.h"

#include <fmt/format.h>
#include <glib.h>

namespace tarvo::platform::gtk {

std::optional<std::string> origin_of(std::string_view url)
{
    std::string const text(url);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_SCHEME_NORMALIZE, nullptr);
    if (!uri)
        return std::nullopt;
    std::optional<std::string> origin;
    char const* host = g_uri_get_host(uri);
    if (host && *host) {
        char* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
        char* lower_host = g_ascii_strdown(host, -1);
        // IPv6 hosts come back without their brackets.
        std::string const shown_host = std::string_view(lower_host).find(':') != std::string_view::npos
            ? fmt::format("[{}]", lower_host)
            : std::string(lower_host);
        int const port = g_uri_get_port(uri);
        origin = port < 0 ? fmt::format("{}://{}", scheme, shown_host)
                          : fmt::format("{}://{}:{}", scheme, shown_host, port);
        g_free(lower_host);
        g_free(scheme);
    }
    g_uri_unref(uri);
    return origin;
}

}
