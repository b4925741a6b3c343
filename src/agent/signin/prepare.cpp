#include "agent/agent.h"
#include "agent/signin/sign_in.h"
#include "base/log.h"
#include "config/release.h"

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
        // A token that this pass signs in for stays out of the state, where
        // the worker would list and claim steps with it, until its hello has
        // named the asked user. Its hello comes under the sign-in lock, so
        // that a call queued on the lock never sees it before then.
        std::optional<std::string> fresh;
        std::unique_lock signing_in_lock(m_signing_in, std::defer_lock);
        if (!has_token()) {
            signing_in_lock.lock();
            // Another sign-in may have stored a token while this one waited.
            if (!has_token()) {
                auto signed_in = sign_in(*this, timings);
                if (signed_in.is_error())
                    return signed_in.release_error().message;
                fresh = signed_in.release_value();
            }
        }
        auto const adopt = [&](std::optional<HelloCache> hello) {
            save_token(m_data_dir, fresh);
            with_state([&](State& state) {
                state.token = fresh;
                state.hello_cache = hello;
            });
            wake_worker();
            log("this computer is signed in");
        };

        auto service = fresh ? std::optional(api::Client(m_places.home.href(), *fresh, config::VERSION)) : client();
        if (!service)
            continue;
        auto hello = service->hello();
        if (hello.is_error()) {
            if (hello.error().is<api::ApiError::SignedOut>()) {
                forget_token();
                continue;
            }
            // Without an asked user there is nobody for the hello to name,
            // so the new token is kept; with one, it goes unconfirmed.
            if (fresh && !user)
                adopt(std::nullopt);
            return hello.error().display();
        }
        auto const& answer = hello.value();
        if (user && answer.user.id != *user) {
            log("this computer was signed in as {}; signing in again", answer.user.email);
            forget_token();
            continue;
        }
        auto const cache = HelloCache {
            .received_at = timings.now(), .session = answer.session, .user = answer.user.id, .enabled = answer.enabled
        };
        if (fresh)
            adopt(cache);
        else
            with_state([&](State& state) { state.hello_cache = cache; });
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
