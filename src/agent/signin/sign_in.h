#pragma once

// The parts of one sign-in, for the agent and its tests: the code channel
// between the sign-in window's redirect handler and the waiting sign-in,
// the window itself, and the device name sent with the code exchange.

#include "agent/signin/link.h"
#include "config/places.h"
#include "platform/shell.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::agent {

class Agent;

inline constexpr char SIGN_IN_WINDOW[] = "sign-in";
inline constexpr char SIGN_IN_TITLE[] = "Sign in — Tarvo AI";
inline constexpr char START_PATH[] = "/api/mobile/auth/start/";

// A channel of codes for one sign-in. Its one sending end belongs to the
// window's redirect handler; when the window lets go of the handler, the
// sending end goes too and a waiting receive learns that the channel closed.
class CodeChannel {
public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<CodeChannel> channel);
        ~Sender();
        Sender(Sender const&) = delete;
        Sender& operator=(Sender const&) = delete;

        void send(std::string code);

    private:
        std::shared_ptr<CodeChannel> m_channel;
    };

    struct Received {
        enum class Kind { Code, Closed, Timeout } kind;
        std::string code;
    };

    // The channel and its only sending end.
    static std::pair<std::shared_ptr<CodeChannel>, std::shared_ptr<Sender>> create();

    // Waits up to `timeout` for a code; a code sent before the channel closed
    // is still received.
    Received receive(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_codes;
    bool m_closed { false };
};

// The code of a redirect to tarvoai://auth: the decoded value of the first
// query pair named "code". None for another address or a redirect without one.
std::optional<std::string> redirect_code(url::URL const& url);
// Whether the URL is the sign-in redirect, with a code or without.
bool is_sign_in_redirect(url::URL const& url);

// Decides each navigation of the sign-in window: addresses load when the
// program's windows may show them; the redirect never does.
std::function<bool(platform::Navigation const&)> navigation_handler(config::Places places);
// Takes the code of the redirect that the window's main frame went to and
// sends it on the channel. The shell hands it only the main frame's, so a
// frame inside the service's pages cannot hand over a code.
std::function<void(std::string const&)> redirect_handler(std::shared_ptr<CodeChannel::Sender> sender);
// The window's settings: hidden, centred, the shell's default data store and
// nothing else of its own; the redirect's scheme is caught.
platform::WindowSettings sign_in_window_settings(std::string start,
    std::function<bool(platform::Navigation const&)> on_navigation,
    std::function<void(std::string const&)> on_redirect);

// Opens the sign-in window at the start address and waits for its code, as
// long as `timings` allow. The window is gone again when this returns; a
// failure carries the text that the web app shows.
Result<std::string> wait_for_code(
    platform::Application& app, config::Places const& places, SignInTimings const& timings);

// The name under which the device is registered: "Tarvo AI for Linux
// (NAME)" with the computer's name, or "Tarvo AI for Linux" without one.
std::string device_name_of(std::optional<std::string_view> computer_name);
// The computer's name: PRETTY_HOSTNAME of the machine-info text when it sets
// one, else the host name.
std::optional<std::string> computer_name_of(
    std::optional<std::string_view> machine_info, std::optional<std::string_view> host_name);
// The device name of this computer, from /etc/machine-info and the host name.
std::string device_name();

// Signs this computer in, holding the agent's sign-in lock: the window and
// the code exchange. The new token is not yet this computer's: it becomes so
// once its hello has named the asked user (Agent::prepare).
Result<std::string> sign_in(Agent& agent, SignInTimings const& timings);

}
