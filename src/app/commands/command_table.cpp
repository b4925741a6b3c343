#include "app/commands/command_table.h"

namespace tarvo::app {

// One row for each page command whose handler exists; a name without a row is
// answered by the bridge as a command that does not exist. Rows follow the
// bridge's table order: the web app's commands, then the approval page's.
std::vector<Command> command_table() { return {}; }

}
