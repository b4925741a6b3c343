/*
 * Gets a code from the sign-in window, then trades it at the home address for a token; a failed
 * exchange returns its display text.
 */
#include "agent/signin/sign_in.h"

#include "agent/agent.h"
#include "agent/api/exchange_code.h"
#include "config/release.h"

namespace tarvo::agent {

Result<std::string> sign_in(Agent& agent, SignInTimings const& timings)
{
    auto const code = TRY(wait_for_code(agent.app(), agent.places(), timings));
    auto token = api::exchange_code(agent.places().home.href(), code, device_name(), config::VERSION);
    if (token.is_error())
        return Error(token.error().display());
    return token.release_value();
}

}
