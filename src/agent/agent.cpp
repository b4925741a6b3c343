#include "agent/agent.h"

#include "agent/settings.h"
#include "agent/token_file.h"
#include "base/log.h"
#include "base/utf8.h"
#include "config/release.h"

namespace tarvo::agent {

namespace {

    constexpr auto WATCH_PERIOD = std::chrono::seconds(1200);

}

Agent::Agent(platform::Application& app, config::Places places, std::filesystem::path data_dir)
    : m_app(app)
    , m_places(std::move(places))
    , m_data_dir(std::move(data_dir))
{
    auto const settings = read_settings(m_data_dir / SETTINGS_FILE);
    m_state.default_mode = settings.default_mode;
    for (auto const& [tarvo, folder] : settings.folders)
        m_state.folders.emplace(tarvo, std::filesystem::path(folder));
    m_state.token = read_device_token(m_data_dir);
}

Agent::~Agent() { m_jobs->close(); }

std::optional<api::Client> Agent::client() const
{
    auto token = with_state([](State const& state) { return state.token; });
    if (!token)
        return std::nullopt;
    return api::Client(m_places.home.href(), std::move(*token), config::VERSION);
}

void Agent::save_token(std::filesystem::path const& folder, std::optional<std::string> const& token)
{
    auto const saved = token ? write_device_token(folder, *token) : remove_device_token(folder);
    if (saved.is_error())
        report("[tarvo-ai] this computer's sign-in couldn't be saved: {}", saved.error().message);
}

void Agent::forget_token()
{
    with_state([](State& state) {
        state.token.reset();
        state.hello_cache.reset();
    });
    save_token(m_data_dir, std::nullopt);
}

void Agent::save_settings()
{
    auto const snapshot = with_state([](State const& state) {
        Settings settings;
        settings.default_mode = state.default_mode;
        for (auto const& [tarvo, folder] : state.folders)
            settings.folders.emplace(tarvo, utf8::decode_lossy(folder.native()));
        return settings;
    });
    auto const saved = [&] {
        std::lock_guard lock(m_settings_file);
        return write_settings(m_data_dir / SETTINGS_FILE, snapshot);
    }();
    if (saved.is_error())
        report("[tarvo-ai] settings couldn't be saved: {}", saved.error().message);
}

void Agent::keep_watching()
{
    auto const until = std::chrono::steady_clock::now() + WATCH_PERIOD;
    with_state([until](State& state) { state.watch_until = until; });
    wake_worker();
}

bool Agent::should_watch(State const& state, MonotonicTime now)
{
    return state.token && state.watch_until && now < *state.watch_until;
}

void Agent::queue_sync()
{
    // At most one look waits in the queue; the worker clears the flag just
    // before it starts the look, so a new one may be queued while one runs.
    if (!m_sync_queued.exchange(true))
        (void)m_jobs->send(Job { Job::Sync {} });
}

void Agent::queue_relay(std::string id) { (void)m_jobs->send(Job { Job::Relay { std::move(id) } }); }

Mode Agent::mode_for(std::optional<std::int64_t> tarvo) const
{
    return with_state([tarvo](State const& state) {
        if (tarvo) {
            if (auto const mode = state.modes.find(*tarvo); mode != state.modes.end())
                return mode->second;
        }
        return state.default_mode;
    });
}

std::optional<std::filesystem::path> Agent::code_folder(std::int64_t tarvo) const
{
    return with_state([tarvo](State const& state) -> std::optional<std::filesystem::path> {
        if (auto const folder = state.folders.find(tarvo); folder != state.folders.end())
            return folder->second;
        return std::nullopt;
    });
}

}
