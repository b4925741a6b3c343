/*
 * Builds the command table once, stopping the program on a duplicate name, and dispatches each
 * call by a linear search for the row with exactly its name.
 */
#include "app/commands/command_table.h"

#include "base/log.h"

#include <algorithm>
#include <cstdlib>

namespace tarvo::app {

CommandTable::CommandTable(std::vector<Command> commands)
    : m_commands(std::move(commands))
{
    for (auto it = m_commands.begin(); it != m_commands.end(); ++it) {
        // Each row is compared only with the rows before it, so the second row of a name triggers
        // the abort.
        if (std::any_of(m_commands.begin(), it, [&](Command const& earlier) { return earlier.name == it->name; })) {
            report("The page command {} has two rows in the command table.", it->name);
            std::abort();
        }
    }
}

Command const* CommandTable::find(std::string_view name) const
{
    auto const found
        = std::find_if(m_commands.begin(), m_commands.end(), [name](Command const& row) { return row.name == name; });
    return found == m_commands.end() ? nullptr : &*found;
}

bool CommandTable::contains(std::string_view name) const { return find(name) != nullptr; }

bool CommandTable::dispatch(platform::Application& application, platform::CommandCall& call) const
{
    auto const* row = find(call.command);
    if (!row)
        return false;
    row->run(application, call);
    return true;
}

bool dispatch_command(platform::Application& application, platform::CommandCall& call)
{
    // A function-local static is built on the first dispatch and reused after, so a duplicate name
    // aborts at that first call rather than at start-up.
    static CommandTable const table(command_table());
    return table.dispatch(application, call);
}

}
