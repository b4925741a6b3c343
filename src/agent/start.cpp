// The agent's start and its two threads.

#include "agent/agent.h"

#include "base/log.h"
#include "platform/shell.h"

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

    auto agent = std::make_shared<Agent>(app, std::move(places), std::move(data_dir));
    app.manage<Agent>(agent);
    start_thread([agent = std::weak_ptr(agent), jobs = agent->m_jobs] { work(agent, jobs); });
    start_thread([agent = std::weak_ptr(agent), bell = agent->m_watch_bell] { watch(agent, bell); });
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
    while (auto job = jobs->receive()) {
        auto agent = weak.lock();
        if (!agent)
            return;
        if (std::holds_alternative<Job::Sync>(job->kind)) {
            agent->m_sync_queued.exchange(false);
            agent->handle_pending();
        } else {
            agent->handle(std::get<Job::Relay>(job->kind).id);
        }
    }
}

void Agent::watch(std::weak_ptr<Agent> weak, std::shared_ptr<WatchBell> bell)
{
    for (;;) {
        std::this_thread::sleep_for(WATCH_EVERY);
        {
            auto agent = weak.lock();
            if (!agent)
                return;
            auto const looking = agent->with_state(
                [](State const& state) { return should_watch(state, std::chrono::steady_clock::now()); });
            if (looking) {
                agent->queue_sync();
                continue;
            }
        }
        // Nothing to watch: no wake-ups until a sign-in or a new deadline
        // rings, without holding the agent meanwhile.
        if (!bell->wait())
            return;
    }
}

}
