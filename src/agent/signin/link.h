#pragma once

// Linking this computer to the service for the web app: agent_prepare and its
// answer. A computer without a device token is signed in through a window of
// its own that catches the service's redirect to tarvoai://auth with a
// one-time code; the code becomes the device token.

#include "agent/mode.h"
#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tarvo::platform {
class Application;
}

namespace tarvo::agent {

// The answer of agent_prepare: how the agent will act for the tarvo and the
// service's session.
struct Link {
    Mode mode { DEFAULT_MODE };
    std::optional<std::int64_t> session;

    // {"mode":…,"session":…,"platform":"linux"}, keys in that order.
    nlohmann::ordered_json to_json() const;
    // The same, compact.
    std::string to_text() const;

    bool operator==(Link const&) const = default;
};

// The waits of one sign-in and the clock of the hello cache. Tests shorten
// the waits and move the clock; the program uses the defaults.
struct SignInTimings {
    // How long one wait for the code lasts before the window is looked at.
    std::chrono::milliseconds slice { 400 };
    // A window that has no code by then is shown; a quick redirect never is.
    std::chrono::milliseconds show_after { 1500 };
    // The person gets this long to sign in.
    std::chrono::milliseconds give_up { std::chrono::seconds(300) };
    // The monotonic clock that stamps and ages the hello cache.
    std::function<std::chrono::steady_clock::time_point()> now { [] { return std::chrono::steady_clock::now(); } };
};

// The failure texts that the web app shows.
inline constexpr char WINDOW_NOT_OPENED[] = "The sign-in window couldn't be opened: {}";
inline constexpr char WINDOW_CLOSED[] = "The sign-in window closed.";
inline constexpr char SIGN_IN_CANCELLED[] = "Sign-in was cancelled.";
inline constexpr char SIGN_IN_TOO_LONG[] = "Sign-in took too long.";
inline constexpr char NOT_SIGNED_IN[] = "This computer couldn't be signed in to Tarvo AI.";

// The page command: runs Agent::prepare on the calling thread, which must not
// be the main thread (the command table runs it on the pool), since a
// sign-in waits for the person for minutes.
Result<nlohmann::ordered_json, std::string> agent_prepare(
    platform::Application& app, std::optional<std::int64_t> tarvo, std::optional<std::int64_t> user);

}
