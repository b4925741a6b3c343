#pragma once

// The program's dispatcher behind the command bridge: it maps each page
// command name to its row (command.h), which reads the arguments, runs the
// handler on its thread and answers. The window shell has checked the
// calling window's grant before a call gets here.

#include "app/commands/command.h"
#include "platform/shell.h"

#include <string_view>
#include <vector>

namespace tarvo::app {

class CommandTable {
public:
    // Two rows of one name are a mistake of the program, which ends it.
    explicit CommandTable(std::vector<Command> commands);

    // Answers the call when its name is exactly one of the table's; false,
    // touching nothing, otherwise.
    bool dispatch(platform::Application& application, platform::CommandCall& call) const;

    bool contains(std::string_view name) const;

private:
    Command const* find(std::string_view name) const;

    std::vector<Command> m_commands;
};

// The program's rows, one for each page command whose handler exists.
std::vector<Command> command_table();

// The bridge's dispatcher, over the program's rows.
bool dispatch_command(platform::Application& application, platform::CommandCall& call);

}
