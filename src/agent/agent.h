#pragma once

// The device agent: one per process, shared by its worker thread, the page
// commands and the sign-in task. It holds the service addresses, the
// application data folder and all mutable agent data.
//
// The worker thread takes the jobs one at a time: it fetches each step,
// judges it and carries it out. Between jobs it looks for pending steps
// every 2 seconds while this computer is signed in and someone lately cared.

#include "agent/api/client.h"
#include "agent/approval/approvals.h"
#include "agent/browser/browser.h"
#include "agent/job_queue.h"
#include "agent/mode.h"
#include "agent/outcome.h"
#include "agent/report_slot.h"
#include "agent/signin/link.h"
#include "agent/state.h"
#include "agent/state_view.h"
#include "config/places.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tarvo::platform {
class Application;
}

namespace tarvo::agent {

// The error of a step that a stop, or the program's end, cut short.
inline constexpr char STOPPED[] = "Stopped.";

// The four texts of a step's result report.
struct ReportText {
    std::string_view status;
    std::string_view output;
    std::string_view summary;
    std::string_view error;
};

class Agent {
public:
    // The step being carried out now, and the flag that cancels it.
    struct RunningStep {
        std::int64_t tarvo { 0 };
        std::shared_ptr<std::atomic<bool>> cancel;
    };

    // Loads settings.json and device-token from `data_dir`. Files that cannot
    // be read give the default settings and no token, silently. The agent
    // takes no jobs until `start` gives it its threads.
    Agent(platform::Application& app, config::Places places, std::filesystem::path data_dir);
    // Closes the job queue, which ends the worker.
    ~Agent();

    Agent(Agent const&) = delete;
    Agent& operator=(Agent const&) = delete;

    // Makes the application data folder, builds the agent from its files,
    // registers it as application state and starts the worker thread, with
    // one look for pending steps queued.
    static Result<std::shared_ptr<Agent>> start(platform::Application& app, config::Places places);
    // The agent registered with the application; the program ends without
    // one, since it is registered before any window or command exists.
    static Agent& of(platform::Application& app);

    platform::Application& app() const { return m_app; }
    config::Places const& places() const { return m_places; }
    std::filesystem::path const& data_dir() const { return m_data_dir; }
    approval::Approvals& approvals() { return m_approvals; }
    browser::Browser& browser() { return m_browser; }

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

    // Keeps the worker looking for pending steps for the next 20 minutes.
    void keep_watching();
    // Whether a look for pending steps is due at `now`: signed in, within the
    // deadline.
    static bool should_watch(State const& state, MonotonicTime now);
    // Tells a worker that waits with nothing to watch to see again whether
    // there is, as after a sign-in has stored the token.
    void wake_worker() { m_jobs->wake(); }

    // Queues a look for pending steps unless one already waits in the queue.
    void queue_sync();
    // Queues one relayed step id.
    void queue_relay(std::string id);

    // One look for pending steps: each listed step is taken up in turn.
    void handle_pending();
    // Takes one step up: fetched, and when pending, judged and carried out.
    // A step id is taken up at most once per run.
    void handle(std::string const& id);
    // Carries one pending step from its claim to its one result report, or
    // to none where the service's answers or the person end it otherwise.
    Result<void, api::ApiError> clear_and_run(api::Client& client, api::Call const& call);
    // Sends a step's result report. As the program quits, it may take only
    // what is left of the time to quit, so that an unanswering service
    // cannot hold the sender past it.
    Result<void, api::ApiError> send_report(api::Client& client, std::string const& id, ReportText const& text) const;
    // Carries out a step that may run, by its name. `project` is the tarvo's
    // project folder as it was when the step was judged: a command runs
    // where its approval said, whatever the folder became since. `consent`
    // is what the person approved beyond the step's arguments.
    Outcome run(api::Call const& call, std::optional<std::filesystem::path> const& project,
        std::shared_ptr<std::atomic<bool>> const& cancel, browser::Consent consent = {});

    // Stops the work of one tarvo, or of every tarvo known in this run: the
    // step in hand of it is marked stopped for good, whatever links come
    // later, a waiting approval is answered Stop, a running command is
    // cancelled and the service is told on a thread of its own.
    void stop(std::optional<std::int64_t> tarvo);
    // Ends the agent's work as the program quits, with a stop's local part:
    // no job is taken up any more (those that wait are dropped unclaimed), a
    // waiting approval is answered Stop and a running command is cancelled.
    // Then waits until the step in hand has been reported, or `deadline`;
    // on the main thread the main loop goes on meanwhile. A step whose
    // worker is still held up shortly before `deadline` is reported
    // cancelled by the shut-down itself, in the time that is left, once its
    // claim has succeeded. The first call's deadline also bounds the
    // report's request. The service is not told of a stop: quitting ends
    // this computer's steps, not the tarvos.
    void shut_down(MonotonicTime deadline);
    // When the agent must be done by, once it is shutting down.
    std::optional<MonotonicTime> ending() const;

    // Forgets this computer's sign-in: the token and its file go, the work of
    // every tarvo stops (locally only, the token being gone) and the service
    // is told on a thread of its own.
    void sign_out();

    // Whether the agent is at work for the tarvo: an approval of it waits, a
    // step of it runs, or it had step activity in the last 90 seconds and was
    // not stopped since.
    bool busy(std::int64_t tarvo);
    bool busy(std::int64_t tarvo, MonotonicTime now);
    // The last two rules, on the state alone.
    static bool busy_by_state(State const& state, std::int64_t tarvo, MonotonicTime now);
    // The answer of agent_state: the tarvo's mode, or the default mode and
    // not busy without one.
    StateView view(std::optional<std::int64_t> tarvo);

    // Makes sure this computer is linked to the service for the user, if one
    // is asked for, signing it in through the sign-in window when it holds
    // no device token, and answers how the agent will act for the tarvo.
    // Blocks the calling thread, never the main thread, for up to the
    // sign-in's time limit.
    Result<Link, std::string> prepare(
        std::optional<std::int64_t> tarvo, std::optional<std::int64_t> user, SignInTimings const& timings = {});

    // The tarvo's mode in this run, else the default mode.
    Mode mode_for(std::optional<std::int64_t> tarvo) const;
    std::optional<std::filesystem::path> code_folder(std::int64_t tarvo) const;

private:
    // The worker's body. It holds the agent weakly, so that an agent let go
    // (in tests) ends it; the program's agent lives until it ends.
    static void work(std::weak_ptr<Agent> agent, std::shared_ptr<JobQueue> jobs);

    platform::Application& m_app;
    config::Places m_places;
    std::filesystem::path m_data_dir;
    std::shared_ptr<JobQueue> m_jobs { std::make_shared<JobQueue>() };
    approval::Approvals m_approvals;
    browser::Browser m_browser { m_app };
    mutable std::mutex m_state_mutex;
    State m_state;
    // The state lock and the end's lock may be taken inside this one, as a
    // step decides whether it starts cancelled; never the other way round.
    std::mutex m_running_mutex;
    std::optional<RunningStep> m_running;
    ReportSlot m_report;
    std::mutex m_signing_in;
    // Held only while settings.json is written, never with the state lock:
    // two writers that truncate and write the same file at once would leave
    // the end of the longer snapshot behind the shorter one.
    std::mutex m_settings_file;
    std::atomic<bool> m_sync_queued { false };
    // Set once, by the first shut-down.
    mutable std::mutex m_ending_mutex;
    std::optional<MonotonicTime> m_ending_by;
};

}
