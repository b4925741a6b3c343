#include "config/app_context.h"
#include "platform/shell_host.h"

namespace tarvo::testing {

// The program's own context, so that the pages, the policy and the approval
// grant are exactly what the program serves; only the identifier is the
// test run's, so that its folders stay private.
config::AppContext host_context(std::string const& identifier)
{
    auto context = config::build_app_context(config::BuiltInAssets::embedded());
    context.identity.identifier = identifier;
    return context;
}

}
