#pragma once

// A stand-in for the window shell, for tests of code that needs an
// application handle but no real windows: windows are records of what was
// asked of them, posted jobs run at once, folders are what the test says.

#include "config/app_context.h"
#include "platform/shell.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvo::testing {

class FakeWindow final : public platform::Window {
public:
    explicit FakeWindow(platform::WindowSettings settings);

    platform::WindowSettings const& settings() const { return m_settings; }
    // How often each operation was asked for, by name ("show", "hide", ...).
    int count(std::string const& operation) const;
    // Lets go of the window's hooks, as the shell does once a window is
    // destroyed, so that whatever they hold goes with them.
    void forget_hooks();
    // What is_focused answers; false until set.
    void set_focused(bool focused);
    // The scripts that evaluate_script was asked to run, in order.
    std::vector<std::string> scripts() const;
    // Answers every later script with what `answerer` gives for its text, in
    // place of the refusal of a window that runs none.
    void answer_scripts(std::function<Result<platform::Json>(std::string const& script)> answerer);

    std::string label() const override { return m_settings.label; }
    std::string url() const override { return m_settings.url; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> unminimize() override;
    Result<void> minimize() override;
    Result<void> set_focus() override;
    Result<void> center() override;
    Result<void> set_always_on_top(bool on_top) override;
    Result<void> set_title(std::string const& title) override;
    Result<void> request_attention() override;
    Result<void> navigate(std::string const& url) override;
    bool is_visible() const override;
    bool is_minimized() const override { return false; }
    bool is_focused() const override;
    // A page that has arrived, whose web process answers.
    platform::PageState page_state() const override { return {}; }
    Result<void> stop_loading() override;
    void ask_web_process(std::function<void(bool answers)> on_answer) override;
    Result<void> end_web_process() override;
    Result<void> close() override;
    Result<void> destroy() override;
    using Window::evaluate_script;
    void evaluate_script(std::string const& script, std::string const& world,
        std::function<void(Result<platform::Json>)> on_result) override;

private:
    Result<void> note(std::string const& operation);

    platform::WindowSettings m_settings;
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_counts;
    bool m_visible { true };
    bool m_focused { false };
    std::vector<std::string> m_scripts;
    std::function<Result<platform::Json>(std::string const&)> m_answerer;
};

class FakeApplication final : public platform::Application {
public:
    explicit FakeApplication(std::filesystem::path data_dir, std::filesystem::path home = "/");

    // Makes every later create_window fail with this text.
    void fail_windows(std::string reason);
    std::shared_ptr<FakeWindow> fake_window(std::string const& label) const;
    // How many windows were made so far.
    int windows_made() const;
    // The window goes as when the person closes it: its label is free and
    // its hooks are let go.
    void close_window(std::string const& label);
    // The label is free, but the window keeps its hooks.
    void forget_window(std::string const& label);

    Result<std::shared_ptr<platform::Window>> create_window(platform::WindowSettings settings) override;
    std::shared_ptr<platform::Window> window(std::string_view label) override;
    std::vector<std::shared_ptr<platform::Window>> windows() override;
    Result<void> add_grant(config::CommandGrant const& grant) override;
    void post(std::function<void()> job) override { job(); }
    // Every thread counts as the main one, unless the test asks for only the
    // thread that made the application to count.
    bool on_main_thread() const override;
    void only_the_making_thread_is_main() { m_main_thread_only = true; }
    void exit(int) override { }
    void restart() override;
    // There is no main loop to go on: only waits, polling.
    void wait_until(std::function<bool()> const& done, std::chrono::steady_clock::time_point deadline) override;
    config::AppContext const& context() const override { return m_context; }
    // Keeps the menu and the handler; set_menu fails once fail_menu is given.
    Result<std::optional<platform::Menu>> set_menu(platform::Menu menu) override;
    void on_menu(platform::MenuHandler handler) override;
    void fail_menu(std::string reason);
    std::optional<platform::Menu> menu() const;
    platform::MenuHandler menu_handler() const;
    Result<std::filesystem::path> app_data_dir() const override { return m_data_dir; }
    Result<std::filesystem::path> home_dir() const override { return m_home; }
    Result<std::filesystem::path> download_dir() const override;
    // Answers with what the test gave answer_picker (cancelled until then)
    // and keeps the title it was asked with.
    Result<std::optional<platform::PickedFolder>> pick_folder(std::string const& title) override;
    // Keeps the dialog and its answer callback until the test answers it.
    void show_message(platform::MessageDialog dialog, std::function<void(bool)> on_answer) override;

    void answer_picker(Result<std::optional<platform::PickedFolder>> answer);
    std::vector<std::string> picker_titles() const;

    // The message dialogs shown so far, in order.
    std::vector<platform::MessageDialog> dialogs() const;
    // Answers the dialog at `index` on the calling thread, once.
    void answer_dialog(std::size_t index, bool confirmed);
    // How often restart was asked for.
    int restarts() const;
    // The context that context() answers; tests fill it before use.
    config::AppContext& edit_context() { return m_context; }

protected:
    void manage_any(std::type_index type, std::shared_ptr<void> state) override;
    std::shared_ptr<void> state_any(std::type_index type) const override;

private:
    std::filesystem::path const m_data_dir;
    std::filesystem::path const m_home;
    std::thread::id const m_making_thread { std::this_thread::get_id() };
    std::atomic<bool> m_main_thread_only { false };
    config::AppContext m_context { .assets = config::BuiltInAssets({}, {}) };
    mutable std::mutex m_mutex;
    std::optional<std::string> m_window_failure;
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> m_windows;
    int m_windows_made { 0 };
    std::optional<std::string> m_menu_failure;
    std::optional<platform::Menu> m_menu;
    platform::MenuHandler m_menu_handler;
    std::map<std::type_index, std::shared_ptr<void>> m_states;
    Result<std::optional<platform::PickedFolder>> m_picker_answer { std::optional<platform::PickedFolder>() };
    std::vector<std::string> m_picker_titles;
    std::vector<platform::MessageDialog> m_dialogs;
    std::vector<std::function<void(bool)>> m_dialog_answers;
    int m_restarts { 0 };
};

}
