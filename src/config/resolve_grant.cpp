#include "base/url/url.h"
#include "config/permissions.h"

#include <algorithm>
#include <fmt/format.h>

namespace tarvo::config {

namespace {

    void append_new(std::vector<std::string>& list, std::vector<std::string> const& items)
    {
        for (auto const& item : items) {
            if (std::ranges::find(list, item) == list.end())
                list.push_back(item);
        }
    }

    // A remote pattern is an http(s) origin followed by "/*"; anything else would
    // leave unclear which pages it covers.
    Result<void> check_pattern(std::string const& grant, std::string const& pattern)
    {
        auto url = url::parse(pattern);
        bool const valid = url.is_ok() && (url.value().scheme() == "http" || url.value().scheme() == "https")
            && url.value().path() == "/*" && !url.value().query() && !url.value().fragment()
            && url.value().username().empty() && url.value().password().empty();
        if (!valid)
            return Error(fmt::format("The command grant \"{}\" has the remote URL pattern \"{}\", which is not an http "
                                     "or https origin followed by \"/*\".",
                grant, pattern));
        return ok();
    }

}

Result<ResolvedGrant> resolve_grant(CommandGrant const& grant, std::vector<Permission> const& permissions)
{
    ResolvedGrant resolved {
        .identifier = grant.identifier,
        .windows = grant.windows,
        .built_in_pages = grant.built_in_pages,
        .remote_urls = grant.remote_urls,
        .allowed_commands = {},
        .denied_commands = {},
    };
    for (auto const& pattern : grant.remote_urls)
        TRY(check_pattern(grant.identifier, pattern));
    for (auto const& name : grant.permissions) {
        auto permission = std::ranges::find(permissions, name, &Permission::identifier);
        if (permission == permissions.end())
            return Error(
                fmt::format("The command grant \"{}\" names the permission \"{}\", which Tarvo AI does not have.",
                    grant.identifier, name));
        append_new(resolved.allowed_commands, permission->allow);
        append_new(resolved.denied_commands, permission->deny);
    }
    return resolved;
}

}
