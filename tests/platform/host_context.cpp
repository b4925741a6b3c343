/*
 * Supplies the shared test host's app context by handing the identifier to test_context.
 */
#include "platform/shell_host.h"
#include "platform/test_assets.h"

namespace tarvo::testing {

config::AppContext host_context(std::string const& identifier) { return test_context(identifier); }

}
