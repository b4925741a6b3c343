/*
 * Implements the window-less test application. Anything needing the real shell either returns an
 * error naming what is absent or, where no Result can be returned, reports and aborts. Posted jobs
 * and per-type states share one mutex, so other threads may post while the test thread drains
 * them.
 */
#include "app/test_application.h"

#include "base/log.h"

#include <cstdlib>

namespace tarvo::testing {

namespace {

    // Yields messages such as "The test application has no windows."
    Error not_here(char const* what) { return Error(fmt::format("The test application has no {}.", what)); }

}

// The constructing thread becomes the main thread for on_main_thread.
TestApplication::TestApplication()
    : m_main_thread(std::this_thread::get_id())
{
}

Result<std::shared_ptr<platform::Window>> TestApplication::create_window(platform::WindowSettings)
{
    return not_here("windows");
}

std::shared_ptr<platform::Window> TestApplication::window(std::string_view) { return nullptr; }

Result<void> TestApplication::add_grant(config::CommandGrant const&) { return not_here("command grants"); }

Result<std::optional<platform::Menu>> TestApplication::set_menu(platform::Menu) { return not_here("menu"); }

void TestApplication::post(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(job));
}

bool TestApplication::on_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

void TestApplication::exit(int)
{
    report("The test application cannot exit.");
    // exit, restart and context cannot return an error, so aborting makes a test that reaches them
    // fail loudly.
    std::abort();
}

void TestApplication::restart()
{
    report("The test application cannot restart.");
    std::abort();
}

config::AppContext const& TestApplication::context() const
{
    report("The test application has no context.");
    std::abort();
}

Result<std::filesystem::path> TestApplication::app_data_dir() const { return not_here("data folder"); }
Result<std::filesystem::path> TestApplication::home_dir() const { return not_here("home folder"); }
Result<std::filesystem::path> TestApplication::download_dir() const { return not_here("download folder"); }

Result<std::optional<platform::PickedFolder>> TestApplication::pick_folder(std::string const&)
{
    return Error("There is no folder picker here.");
}

std::size_t TestApplication::run_posted()
{
    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard lock(m_mutex);
        // Swapping under the lock and running outside it lets a job post again without deadlock;
        // such jobs wait for the next call.
        jobs.swap(m_posted);
    }
    for (auto& job : jobs)
        job();
    return jobs.size();
}

void TestApplication::manage_any(std::type_index type, std::shared_ptr<void> state)
{
    std::lock_guard lock(m_mutex);
    // Managing a type again replaces its earlier state.
    m_states[type] = std::move(state);
}

std::shared_ptr<void> TestApplication::state_any(std::type_index type) const
{
    std::lock_guard lock(m_mutex);
    auto const found = m_states.find(type);
    return found == m_states.end() ? nullptr : found->second;
}

}
