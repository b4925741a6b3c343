#include "platform/gtk/page_origin.h"

#include "base/url/url.h"
#include "config/built_in_origin.h"

namespace tarvo::platform::gtk {

std::optional<std::string> origin_of(std::string_view url)
{
    auto parsed = url::parse(url);
    if (parsed.is_error())
        return std::nullopt;
    auto const& page = parsed.value();
    auto const origin = page.origin();
    if (!origin.opaque)
        return origin.serialize();
    // The URL Standard makes every origin of a non-special scheme opaque;
    // WebKit stamps the built-in pages with scheme and host all the same.
    if (page.scheme() == config::BUILT_IN_SCHEME && page.host() && !page.host()->empty() && !page.port())
        return page.scheme() + "://" + *page.host();
    return std::nullopt;
}

}
