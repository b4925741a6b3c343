#include "base/url/url.h"
#include "config/built_in_origin.h"
#include "config/permissions.h"

#include <algorithm>

namespace tarvo::config {

namespace {

    bool contains(std::vector<std::string> const& list, std::string_view item)
    {
        return std::ranges::find(list, item) != list.end();
    }

    bool is_built_in_page(url::URL const& page)
    {
        return page.scheme() == BUILT_IN_SCHEME && page.host() == BUILT_IN_HOST && !page.port();
    }

    // A pattern is an origin followed by "/*", so a page matches it when the
    // two share scheme, host and effective port.
    bool matches_pattern(url::URL const& page, std::string const& pattern)
    {
        auto parsed = url::parse(pattern);
        return parsed.is_ok() && page.origin().same_origin(parsed.value().origin());
    }

    bool covers_page(ResolvedGrant const& grant, url::URL const& page)
    {
        if (is_built_in_page(page))
            return grant.built_in_pages;
        if (page.scheme() != "http" && page.scheme() != "https")
            return false;
        return std::ranges::any_of(
            grant.remote_urls, [&](std::string const& pattern) { return matches_pattern(page, pattern); });
    }

}

CommandAccess::CommandAccess(std::vector<ResolvedGrant> grants)
    : m_grants(std::move(grants))
{
}

void CommandAccess::add(ResolvedGrant grant) { m_grants.push_back(std::move(grant)); }

bool CommandAccess::allows(std::string_view window_label, std::string_view page_url, std::string_view command) const
{
    auto page = url::parse(page_url);
    if (page.is_error())
        return false;
    bool allowed = false;
    for (auto const& grant : m_grants) {
        if (!contains(grant.windows, window_label) || !covers_page(grant, page.value()))
            continue;
        if (contains(grant.denied_commands, command))
            return false;
        allowed = allowed || contains(grant.allowed_commands, command);
    }
    return allowed;
}

}
