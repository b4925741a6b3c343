#pragma once

// Command permissions and grants: which window and which page may call which
// page command. The window shell asks `CommandAccess::allows` before any
// dispatcher runs.

#include "base/result.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::config {

// The page commands, in the order of the command bridge's table: the first
// eleven are the web app's, the last two the approval page's.
inline constexpr std::array<std::string_view, 13> PAGE_COMMANDS {
    "agent_state",
    "agent_set_mode",
    "agent_set_default",
    "agent_prepare",
    "agent_relay",
    "agent_sync",
    "agent_stop",
    "code_dir",
    "code_set_dir",
    "code_pick_dir",
    "check_for_updates",
    "approval_current",
    "approval_decide",
};

inline constexpr char ALLOW_PAGE_COMMANDS[] = "allow-page-commands";
inline constexpr char ALLOW_APPROVAL_COMMANDS[] = "allow-approval-commands";

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

// A grant as written: windows, kinds of page and permission names.
struct CommandGrant {
    std::string identifier;
    std::string description;
    std::vector<std::string> windows;
    // Whether the windows' built-in pages are covered.
    bool built_in_pages { true };
    // URL patterns of remote pages ("https://service.example/*").
    std::vector<std::string> remote_urls;
    std::vector<std::string> permissions;
};

// A grant with its permission names resolved into commands.
struct ResolvedGrant {
    std::string identifier;
    std::vector<std::string> windows;
    bool built_in_pages { true };
    std::vector<std::string> remote_urls;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
};

// The program's own 28 permissions: an "allow-" and a "deny-" permission for
// each page command, in the order of PAGE_COMMANDS, then the two sets.
std::vector<Permission> program_permissions();

// The compiled-in grant "approval", as written.
CommandGrant approval_grant();

// Resolves a grant against the program's permission list; fails, naming it,
// for a permission that the list does not hold or a remote URL pattern that
// is not an http(s) origin followed by "/*".
Result<ResolvedGrant> resolve_grant(CommandGrant const& grant, std::vector<Permission> const& permissions);

class CommandAccess {
public:
    explicit CommandAccess(std::vector<ResolvedGrant> grants = {});

    void add(ResolvedGrant grant);

    // Whether a grant covers the window, the page (a built-in page, or a
    // remote http(s) page whose URL matches a pattern) and the command, and
    // no grant for them denies it.
    bool allows(std::string_view window_label, std::string_view page_url, std::string_view command) const;

private:
    std::vector<ResolvedGrant> m_grants;
};

}
