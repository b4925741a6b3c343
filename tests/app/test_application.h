#pragma once

// A stand-in for the application handle, for code that needs one but opens no
// window: it keeps application state by type, knows which thread made it (its
// "main" thread) and queues posted jobs for the test to run. Everything that
// would need the real window shell fails or ends the test program.

#include "platform/shell.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <typeindex>
#include <vector>

namespace tarvo::testing {

class TestApplication final : public platform::Application {
public:
    TestApplication();

    Result<std::shared_ptr<platform::Window>> create_window(platform::WindowSettings settings) override;
    std::shared_ptr<platform::Window> window(std::string_view label) override;
    std::vector<std::shared_ptr<platform::Window>> windows() override { return {}; }
    Result<void> add_grant(config::CommandGrant const& grant) override;

    void post(std::function<void()> job) override;
    bool on_main_thread() const override;

    void exit(int status) override;
    void restart() override;

    config::AppContext const& context() const override;
    Result<std::optional<platform::Menu>> set_menu(platform::Menu menu) override;
    void on_menu(platform::MenuHandler) override { }

    Result<std::filesystem::path> app_data_dir() const override;
    Result<std::filesystem::path> home_dir() const override;
    Result<std::filesystem::path> download_dir() const override;
    Result<std::optional<platform::PickedFolder>> pick_folder(std::string const& title) override;
    // Shows nothing and never answers.
    void show_message(platform::MessageDialog, std::function<void(bool)>) override { }

    // Runs the jobs posted so far on the calling thread; answers how many.
    std::size_t run_posted();

protected:
    void manage_any(std::type_index type, std::shared_ptr<void> state) override;
    std::shared_ptr<void> state_any(std::type_index type) const override;

private:
    std::thread::id m_main_thread;
    mutable std::mutex m_mutex;
    std::map<std::type_index, std::shared_ptr<void>> m_states;
    std::vector<std::function<void()>> m_posted;
};

}
