#include "app/commands/command_table.h"

#include "agent/agent.h"
#include "agent/approval/commands.h"
#include "agent/commands/agent_commands.h"
#include "agent/commands/folder_commands.h"
#include "agent/signin/link.h"
#include "updates/check.h"

namespace tarvo::app {

// One row for each page command whose handler exists; a name without a row is
// answered by the bridge as a command that does not exist. Rows follow the
// bridge's table order: the web app's commands, then the approval page's.
std::vector<Command> command_table()
{
    using namespace agent;
    using namespace agent::approval;
    auto const agent_stop
        = [](platform::Application& app, std::optional<std::int64_t> tarvo) { Agent::of(app).stop(tarvo); };
    return {
        on_main_thread("agent_state", agent_state, optional(integer("tarvo"))),
        on_main_thread("agent_set_mode", agent_set_mode, optional(integer("tarvo")), text("mode")),
        on_main_thread("agent_set_default", agent_set_default, text("mode")),
        as_task("agent_prepare", agent_prepare, optional(integer("tarvo")), optional(integer("user"))),
        on_main_thread("agent_relay", agent_relay, text("call")),
        on_main_thread("agent_sync", agent_sync),
        on_main_thread("agent_stop", agent_stop, optional(integer("tarvo"))),
        on_main_thread("code_dir", code_dir, integer("tarvo")),
        on_main_thread("code_set_dir", code_set_dir, integer("tarvo"), optional(text("dir"))),
        as_task("code_pick_dir", code_pick_dir),
        as_task("check_for_updates", updates::check_for_updates),
        on_main_thread("approval_current", approval_current, calling_window),
        on_main_thread("approval_decide", approval_decide, calling_window, text("id"), text("decision")),
    };
}

}
