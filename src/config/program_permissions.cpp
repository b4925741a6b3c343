#include "config/permissions.h"

#include <algorithm>

namespace tarvo::config {

namespace {

    // "agent_set_mode" becomes "agent-set-mode": permission names use hyphens.
    std::string hyphenated(std::string_view command)
    {
        std::string name(command);
        std::ranges::replace(name, '_', '-');
        return name;
    }

    std::vector<std::string> commands(std::size_t first, std::size_t count)
    {
        return { PAGE_COMMANDS.begin() + first, PAGE_COMMANDS.begin() + first + count };
    }

}

std::vector<Permission> program_permissions()
{
    std::vector<Permission> permissions;
    for (auto command : PAGE_COMMANDS) {
        permissions.push_back({ .identifier = "allow-" + hyphenated(command), .allow = { std::string(command) } });
        permissions.push_back({ .identifier = "deny-" + hyphenated(command), .deny = { std::string(command) } });
    }
    permissions.push_back({ .identifier = ALLOW_PAGE_COMMANDS, .allow = commands(0, 11) });
    permissions.push_back({ .identifier = ALLOW_APPROVAL_COMMANDS, .allow = commands(11, 2) });
    return permissions;
}

CommandGrant approval_grant()
{
    return {
        .identifier = "approval",
        .description = "",
        .windows = { "approval" },
        .built_in_pages = true,
        .remote_urls = {},
        .permissions = { ALLOW_APPROVAL_COMMANDS },
    };
}

}
