#include "app/commands/command_table.h"

namespace tarvo::app {

std::vector<Command> command_table() { return {}; }

}
