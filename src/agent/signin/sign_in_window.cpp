#include "agent/signin/sign_in.h"

#include "base/url/url.h"

#include <fmt/format.h>

namespace tarvo::agent {

namespace {

    constexpr char REDIRECT_SCHEME[] = "tarvoai";
    constexpr char REDIRECT_HOST[] = "auth";
    constexpr char CODE_KEY[] = "code";

    using Clock = std::chrono::steady_clock;

    std::string start_address_text(config::Places const& places)
    {
        std::string_view home = places.home.href();
        while (home.ends_with('/'))
            home.remove_suffix(1);
        return fmt::format("{}{}", home, START_PATH);
    }

    // The wait for a code in the window's slices, the window shown once when
    // the sign-in needs the person.
    Result<std::string> receive_code(
        platform::Application& app, platform::Window& window, CodeChannel& channel, SignInTimings const& timings)
    {
        auto const started = Clock::now();
        bool shown = false;
        for (;;) {
            // Each receive waits at most one slice, so the checks below run at least once per
            // slice.
            auto received = channel.receive(timings.slice);
            if (received.kind == CodeChannel::Received::Kind::Timeout) {
                if (!app.window(SIGN_IN_WINDOW)) {
                    // A destroyed window leaves the shell's label table a
                    // moment before its hooks, and with them the sending
                    // end, are let go on the main loop. One more trip through
                    // the main loop lets that happen, so that a closed window
                    // is told from one that vanished otherwise.
                    app.run_on_main([] {});
                    // A zero wait only collects a code or close that is already there after the
                    // main-loop trip.
                    received = channel.receive(std::chrono::milliseconds(0));
                    if (received.kind == CodeChannel::Received::Kind::Timeout)
                        return Error(SIGN_IN_CANCELLED);
                }
            }
            // A queued code wins over a close, because receive hands out codes before it reports
            // Closed.
            if (received.kind == CodeChannel::Received::Kind::Code)
                return std::move(received.code);
            if (received.kind == CodeChannel::Received::Kind::Closed)
                return Error(WINDOW_CLOSED);
            auto const waited = Clock::now() - started;
            // Time counts from the first receive. With a show_after of 3 seconds, the window
            // appears after the first slice that ends past 3 seconds, and never again.
            if (!shown && waited > timings.show_after) {
                (void)window.show();
                (void)window.set_focus();
                shown = true;
            }
            // give_up is checked only between slices, so the wait can overrun it by up to one
            // slice.
            if (waited > timings.give_up)
                return Error(SIGN_IN_TOO_LONG);
        }
    }

}

CodeChannel::Sender::Sender(std::shared_ptr<CodeChannel> channel)
    : m_channel(std::move(channel))
{
}

CodeChannel::Sender::~Sender()
{
    {
        // The flag is set under the lock so that a receive cannot miss it between its check and
        // its wait.
        std::lock_guard lock(m_channel->m_mutex);
        m_channel->m_closed = true;
    }
    m_channel->m_changed.notify_all();
}

void CodeChannel::Sender::send(std::string code)
{
    {
        std::lock_guard lock(m_channel->m_mutex);
        m_channel->m_codes.push_back(std::move(code));
    }
    m_channel->m_changed.notify_all();
}

std::pair<std::shared_ptr<CodeChannel>, std::shared_ptr<CodeChannel::Sender>> CodeChannel::create()
{
    auto channel = std::make_shared<CodeChannel>();
    // The sender holds its own reference to the channel, so the channel outlives whichever end
    // goes first.
    auto sender = std::make_shared<Sender>(channel);
    return { std::move(channel), std::move(sender) };
}

CodeChannel::Received CodeChannel::receive(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wake-ups, so a return means a code, a close or the
    // full timeout.
    m_changed.wait_for(lock, timeout, [this] { return !m_codes.empty() || m_closed; });
    if (!m_codes.empty()) {
        auto code = std::move(m_codes.front());
        m_codes.pop_front();
        return { Received::Kind::Code, std::move(code) };
    }
    if (m_closed)
        return { Received::Kind::Closed, {} };
    return { Received::Kind::Timeout, {} };
}

bool is_sign_in_redirect(url::URL const& url)
{
    // The host is compared as an optional, so an address without a host never counts as the
    // redirect.
    return url.scheme() == REDIRECT_SCHEME && url.host() == std::optional<std::string>(REDIRECT_HOST);
}

std::optional<std::string> redirect_code(url::URL const& url)
{
    if (!is_sign_in_redirect(url))
        return std::nullopt;
    // Only the first "code" pair counts. With no such pair the result is none, and the redirect
    // handler then sends nothing.
    for (auto& [name, value] : url.query_pairs()) {
        if (name == CODE_KEY)
            return std::move(value);
    }
    return std::nullopt;
}

std::function<bool(platform::Navigation const&)> navigation_handler(config::Places places)
{
    return [places = std::move(places)](platform::Navigation const& navigation) {
        auto const parsed = url::parse(navigation.url);
        // An address that does not parse is refused rather than loaded.
        if (parsed.is_error())
            return false;
        auto const& address = parsed.value();
        // The shell catches the redirect's scheme before asking; should it
        // ask, the redirect still never loads.
        if (is_sign_in_redirect(address))
            return false;
        // Anything else outside the service's and the sign-in site's pages
        // is refused silently: no message, and no other program gets it.
        return places.in_app(address);
    };
}

std::function<void(std::string const&)> redirect_handler(std::shared_ptr<CodeChannel::Sender> sender)
{
    return [sender = std::move(sender)](std::string const& redirect) {
        auto const parsed = url::parse(redirect);
        // A redirect that does not parse is dropped, and the wait goes on until a slice or the
        // time limit ends it.
        if (parsed.is_error())
            return;
        if (auto code = redirect_code(parsed.value()))
            sender->send(std::move(*code));
    };
}

platform::WindowSettings sign_in_window_settings(std::string start,
    std::function<bool(platform::Navigation const&)> on_navigation, std::function<void(std::string const&)> on_redirect)
{
    // The window starts hidden so that only receive_code decides when the person sees it.
    return platform::WindowSettings {
        .label = SIGN_IN_WINDOW,
        .url = std::move(start),
        .title = SIGN_IN_TITLE,
        .inner_size = { 520, 680 },
        .visible = false,
        .focused = true,
        .centered = true,
        .on_navigation = std::move(on_navigation),
        .caught_scheme = REDIRECT_SCHEME,
        .on_caught = std::move(on_redirect),
    };
}

Result<std::string> wait_for_code(
    platform::Application& app, config::Places const& places, SignInTimings const& timings)
{
    auto [channel, sender] = CodeChannel::create();
    auto const start = url::parse(start_address_text(places));
    if (start.is_error())
        return start.error();

    // A window left from an earlier attempt would hold the label.
    if (auto earlier = app.window(SIGN_IN_WINDOW))
        (void)earlier->destroy();

    auto made = app.create_window(
        sign_in_window_settings(start.value().href(), navigation_handler(places), redirect_handler(std::move(sender))));
    if (made.is_error())
        return Error(fmt::format(WINDOW_NOT_OPENED, made.error().message));
    auto window = made.release_value();

    auto code = receive_code(app, *window, *channel, timings);
    (void)window->destroy();
    return code;
}

}
