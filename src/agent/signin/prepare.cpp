#include "agent/agent.h"
#include "agent/signin/sign_in.h"
#include "base/log.h"

namespace tarvo::agent {

namespace {

    constexpr int PASSES = 2;

    // What a pass ends with: the session and enabled flag of a usable hello,
    // or nothing when the pass failed and the next may try again.
    struct Linked {
        std::int64_t session { 0 };
        bool enabled { false };
    };

}

Result<Link, std::string> Agent::prepare(
    std::optional<std::int64_t> tarvo, std::optional<std::int64_t> user, SignInTimings const& timings)
{
    auto const mode = mode_for(tarvo);
    // A tarvo in chat mode takes no steps: nothing to link, and a stop stays.
    if (mode == Mode::Chat)
        return Link { .mode = Mode::Chat, .session = std::nullopt };
    if (tarvo)
        with_state([&](State& state) { state.stopped.erase(*tarvo); });

    std::optional<Linked> linked;
    for (int pass = 0; pass < PASSES && !linked; ++pass) {
        linked = with_state([&](State const& state) -> std::optional<Linked> {
            auto const& cache = state.hello_cache;
            if (cache && cache->is_fresh(timings.now()) && (!user || *user == cache->user))
                return Linked { cache->session, cache->enabled };
            return std::nullopt;
        });
        if (linked)
            break;

        auto const has_token
            = [this] { return with_state([](State const& state) { return state.token.has_value(); }); };
        if (!has_token()) {
            std::lock_guard signing_in_lock(m_signing_in);
            // Another sign-in may have stored a token while this one waited.
            if (!has_token()) {
                if (auto signed_in = sign_in(*this, timings); signed_in.is_error())
                    return signed_in.release_error();
            }
        }

        auto service = client();
        if (!service)
            continue;
        auto hello = service->hello();
        if (hello.is_error()) {
            if (hello.error().is<api::ApiError::SignedOut>()) {
                forget_token();
                continue;
            }
            return hello.error().display();
        }
        auto const& answer = hello.value();
        if (user && answer.user.id != *user) {
            log("this computer was signed in as {}; signing in again", answer.user.email);
            forget_token();
            continue;
        }
        auto const received_at = timings.now();
        with_state([&](State& state) {
            state.hello_cache = HelloCache {
                .received_at = received_at, .session = answer.session, .user = answer.user.id, .enabled = answer.enabled
            };
        });
        linked = Linked { answer.session, answer.enabled };
    }
    if (!linked)
        return std::string(NOT_SIGNED_IN);

    if (!linked->enabled)
        return Link { .mode = Mode::Chat, .session = std::nullopt };
    keep_watching();
    return Link { .mode = mode == Mode::Manual ? Mode::Manual : Mode::Auto, .session = linked->session };
}

}
