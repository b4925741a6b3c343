// How steps reach the worker: the service's list of pending steps and the
// ids that the web app relays. Each id is taken up at most once per run,
// whichever road brings it first.

#include "agent/agent.h"

#include "agent/api/json_text.h"
#include "base/log.h"

namespace tarvo::agent {

void Agent::handle_pending()
{
    auto client = this->client();
    if (!client)
        return;
    auto pending = client->pending();
    if (pending.is_error()) {
        if (pending.error().is<api::ApiError::SignedOut>())
            forget_token();
        else
            log("looking for steps: {}", pending.error().display());
        return;
    }
    for (auto const& step : pending.value())
        handle(step.id);
}

void Agent::handle(std::string const& id)
{
    // As the program quits, the steps of a pending list after the one in hand stay with the service.
    if (ending())
        return;
    bool const taken = with_state([&](State& state) { return !state.seen.insert(id).second; });
    if (taken)
        return;
    auto const release = [&] { with_state([&](State& state) { state.seen.erase(id); }); };

    auto client = this->client();
    if (!client) {
        release();
        return;
    }
    auto fetched = client->call(id);
    if (fetched.is_error()) {
        if (fetched.error().is<api::ApiError::SignedOut>())
            forget_token();
        else
            log("step {}: {}", id, fetched.error().display());
        release();
        return;
    }
    auto const& step = fetched.value();
    // A step that another computer took, or that already ended, stays seen.
    if (step.status != "pending")
        return;

    auto const stamp
        = [&] { with_state([&](State& state) { state.active[step.tarvo.id] = std::chrono::steady_clock::now(); }); };
    stamp();
    log("step {}: {} {}", id, step.name, api::compact_json(step.arguments));
    if (auto done = clear_and_run(*client, step); done.is_error()) {
        log("step {}: {}", id, done.error().display());
        if (done.error().is<api::ApiError::SignedOut>())
            forget_token();
    }
    stamp();
}

}
