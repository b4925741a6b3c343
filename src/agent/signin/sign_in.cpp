#include "agent/signin/sign_in.h"

#include "agent/agent.h"
#include "agent/api/exchange_code.h"
#include "base/log.h"
#include "config/release.h"

namespace tarvo::agent {

Result<void, std::string> sign_in(Agent& agent, SignInTimings const& timings)
{
    auto code = wait_for_code(agent.app(), agent.places(), timings);
    if (code.is_error())
        return code.release_error().message;

    auto const token = api::exchange_code(agent.places().home.href(), code.value(), device_name(), config::VERSION);
    if (token.is_error())
        return token.error().display();

    Agent::save_token(agent.data_dir(), token.value());
    agent.with_state([&](State& state) {
        state.token = token.value();
        state.hello_cache.reset();
    });
    agent.wake_worker();
    log("this computer is signed in");
    return {};
}

}
