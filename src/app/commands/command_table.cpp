#include "app/commands/command_table.h"

#include "agent/approval/commands.h"

namespace tarvo::app {

// One row for each page command whose handler exists; a name without a row is
// answered by the bridge as a command that does not exist. Rows follow the
// bridge's table order: the web app's commands, then the approval page's.
std::vector<Command> command_table()
{
    using namespace agent::approval;
    return {
        on_main_thread("approval_current", approval_current, calling_window),
        on_main_thread("approval_decide", approval_decide, calling_window, text("id"), text("decision")),
    };
}

}
