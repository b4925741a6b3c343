// The agent's start and its worker thread.

#include "agent/agent.h"

#include "agent/settings.h"
#include "agent/small_file.h"
#include "agent/token_file.h"
#include "base/log.h"
#include "platform/shell.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace tarvo::agent {

namespace {

    constexpr auto WATCH_EVERY = std::chrono::seconds(2);

    template<typename Body> void start_thread(Body body)
    {
        try {
            std::thread(std::move(body)).detach();
        } catch (std::system_error const& error) {
            report("Tarvo AI could not start a thread of the agent: {}", error.what());
            std::abort();
        }
    }

}

Result<std::shared_ptr<Agent>> Agent::start(platform::Application& app, config::Places places)
{
    auto data_dir = TRY(app.app_data_dir());
    std::error_code error;
    std::filesystem::create_directories(data_dir, error);
    if (error)
        return Error(fmt::format("The folder {} could not be made: {}", data_dir.string(), error.message()));
    // A save cut short leaves its work file behind, the token's with the
    // token in it; none of ours runs yet.
    for (auto const* file : { TOKEN_FILE, SETTINGS_FILE })
        remove_interrupted_writes(data_dir / file);

    auto agent = std::make_shared<Agent>(app, std::move(places), std::move(data_dir));
    app.manage<Agent>(agent);
    start_thread([agent = std::weak_ptr(agent), jobs = agent->m_jobs] { work(agent, jobs); });
    agent->keep_watching();
    agent->queue_sync();
    return agent;
}

Agent& Agent::of(platform::Application& app)
{
    auto agent = app.state<Agent>();
    if (!agent) {
        report("Tarvo AI's agent is not running.");
        std::abort();
    }
    return *agent;
}

void Agent::work(std::weak_ptr<Agent> weak, std::shared_ptr<JobQueue> jobs)
{
    // The worker times its own looks, so that a look while idle costs one
    // wake-up of one thread. The first comes 2 seconds after start.
    auto next_look = std::chrono::steady_clock::now() + WATCH_EVERY;
    api::ConnectionReuse const reuse;
    for (;;) {
        std::optional<MonotonicTime> look_at;
        {
            auto agent = weak.lock();
            if (!agent)
                return;
            // Judged for when the look would come, so none comes after the deadline.
            auto const at = std::max(next_look, std::chrono::steady_clock::now());
            if (agent->with_state([at](State const& state) { return should_watch(state, at); }))
                look_at = next_look;
        }
        auto received = jobs->receive(look_at);
        if (std::holds_alternative<JobQueue::Closed>(received))
            return;
        if (std::holds_alternative<JobQueue::Woken>(received)) {
            // Something to watch may have come (a sign-in, a new deadline):
            // the first look comes a round later, as after any wait.
            if (!look_at)
                next_look = std::chrono::steady_clock::now() + WATCH_EVERY;
            continue;
        }
        auto agent = weak.lock();
        if (!agent)
            return;
        auto const& job = std::get<Job>(received);
        if (std::holds_alternative<Job::Sync>(job.kind)) {
            agent->m_sync_queued.exchange(false);
            next_look = std::chrono::steady_clock::now() + WATCH_EVERY;
            agent->handle_pending();
        } else {
            agent->handle(std::get<Job::Relay>(job.kind).id);
        }
    }
}

}
