#pragma once

// The device agent: one per process, shared by its worker and watcher
// threads, the page commands and the sign-in task. It holds the service
// addresses, the application data folder and all mutable agent data.

#include "agent/api/client.h"
#include "agent/mode.h"
#include "agent/state.h"
#include "config/places.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tarvo::agent {

class Agent {
public:
    // The step being carried out now, and the flag that cancels it.
    struct RunningStep {
        std::int64_t tarvo { 0 };
        std::shared_ptr<std::atomic<bool>> cancel;
    };

    // Loads settings.json and device-token from `data_dir`. Files that cannot
    // be read give the default settings and no token, silently.
    Agent(config::Places places, std::filesystem::path data_dir);

    Agent(Agent const&) = delete;
    Agent& operator=(Agent const&) = delete;

    config::Places const& places() const { return m_places; }
    std::filesystem::path const& data_dir() const { return m_data_dir; }

    // Runs `action` on the state under its lock. Keep it short: no file or
    // network access inside.
    template<typename Action> decltype(auto) with_state(Action&& action)
    {
        std::lock_guard lock(m_state_mutex);
        return std::forward<Action>(action)(m_state);
    }
    template<typename Action> decltype(auto) with_state(Action&& action) const
    {
        std::lock_guard lock(m_state_mutex);
        return std::forward<Action>(action)(static_cast<State const&>(m_state));
    }

    template<typename Action> decltype(auto) with_running(Action&& action)
    {
        std::lock_guard lock(m_running_mutex);
        return std::forward<Action>(action)(m_running);
    }

    // Held for the whole of one sign-in, so that only one runs at a time.
    std::mutex& signing_in() { return m_signing_in; }
    // True while a look for pending steps waits in the job queue.
    std::atomic<bool>& sync_queued() { return m_sync_queued; }

    // A client of the service with the device token; none while signed out.
    std::optional<api::Client> client() const;

    // Writes the token to the folder's device-token, or removes the file when
    // there is none. A failure is reported on standard error and otherwise
    // ignored: the token in memory still serves until the program ends.
    static void save_token(std::filesystem::path const& folder, std::optional<std::string> const& token);
    // Signs this computer out locally: drops the token and the hello cache,
    // then removes the file.
    void forget_token();
    // Writes the default mode and the project folders to settings.json. A
    // failure is reported on standard error; the state stays as it is. Saves
    // that overlap each write a whole snapshot; the last to write wins.
    void save_settings();

    // Keeps the watcher looking for pending steps for the next 20 minutes.
    void keep_watching();

    // The tarvo's mode in this run, else the default mode.
    Mode mode_for(std::optional<std::int64_t> tarvo) const;
    std::optional<std::filesystem::path> code_folder(std::int64_t tarvo) const;

private:
    config::Places m_places;
    std::filesystem::path m_data_dir;
    mutable std::mutex m_state_mutex;
    State m_state;
    std::mutex m_running_mutex;
    std::optional<RunningStep> m_running;
    std::mutex m_signing_in;
    // Held only while settings.json is written, never with the state lock:
    // two writers that truncate and write the same file at once would leave
    // the end of the longer snapshot behind the shorter one.
    std::mutex m_settings_file;
    std::atomic<bool> m_sync_queued { false };
};

}
