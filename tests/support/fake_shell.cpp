/*
 * Implements the test doubles for the window shell. FakeWindow turns each asked-for operation into
 * a count by name under its own mutex, with show and hide also flipping visibility, and
 * evaluate_script keeps each script and answers it through the answerer the test set.
 * FakeApplication keeps its windows in a map by label, switches that make window creation or menu
 * setting fail, the last menu, the picker answer and pending dialog callbacks, all behind one
 * mutex. Callbacks are copied out under the lock and called after it is released, so they may call
 * back into the same object.
 */
#include "support/fake_shell.h"

namespace tarvo::testing {

FakeWindow::FakeWindow(platform::WindowSettings settings)
    : m_settings(std::move(settings))
{
}

int FakeWindow::count(std::string const& operation) const
{
    std::lock_guard lock(m_mutex);
    auto const found = m_counts.find(operation);
    // An operation never asked for counts as 0, and asking does not add it to the map.
    return found == m_counts.end() ? 0 : found->second;
}

void FakeWindow::forget_hooks()
{
    std::lock_guard lock(m_mutex);
    // Clearing the functions releases whatever their captures hold, so tests can check that
    // objects tied to a window go away with it.
    m_settings.on_navigation = nullptr;
    m_settings.on_caught = nullptr;
    m_settings.on_new_window = nullptr;
    m_settings.on_download = nullptr;
    m_settings.on_page_dialog = nullptr;
}

// Every recorded operation passes here and succeeds; only "show" and "hide" change state, and a
// window starts out visible.
Result<void> FakeWindow::note(std::string const& operation)
{
    std::lock_guard lock(m_mutex);
    ++m_counts[operation];
    if (operation == "show")
        m_visible = true;
    else if (operation == "hide")
        m_visible = false;
    return ok();
}

Result<void> FakeWindow::show() { return note("show"); }
Result<void> FakeWindow::hide() { return note("hide"); }
Result<void> FakeWindow::unminimize() { return note("unminimize"); }
Result<void> FakeWindow::minimize() { return note("minimize"); }
Result<void> FakeWindow::set_focus() { return note("set_focus"); }
Result<void> FakeWindow::center() { return note("center"); }
Result<void> FakeWindow::set_always_on_top(bool) { return note("set_always_on_top"); }
Result<void> FakeWindow::set_title(std::string const&) { return note("set_title"); }
Result<void> FakeWindow::request_attention() { return note("request_attention"); }
Result<void> FakeWindow::navigate(std::string const&) { return note("navigate"); }
Result<void> FakeWindow::stop_loading() { return note("stop_loading"); }
Result<void> FakeWindow::end_web_process() { return note("end_web_process"); }

void FakeWindow::ask_web_process(std::function<void(bool)> on_answer)
{
    (void)note("ask_web_process");
    // Answers at once, on the calling thread, that the web process responds.
    if (on_answer)
        on_answer(true);
}
Result<void> FakeWindow::close() { return note("close"); }
Result<void> FakeWindow::destroy() { return note("destroy"); }

bool FakeWindow::is_visible() const
{
    std::lock_guard lock(m_mutex);
    return m_visible;
}

void FakeWindow::set_focused(bool focused)
{
    std::lock_guard lock(m_mutex);
    m_focused = focused;
}

bool FakeWindow::is_focused() const
{
    std::lock_guard lock(m_mutex);
    return m_focused;
}

std::vector<std::string> FakeWindow::scripts() const
{
    std::lock_guard lock(m_mutex);
    return m_scripts;
}

void FakeWindow::answer_scripts(std::function<Result<platform::Json>(std::string const& script)> answerer)
{
    std::lock_guard lock(m_mutex);
    m_answerer = std::move(answerer);
}

void FakeWindow::evaluate_script(
    std::string const& script, std::string const&, std::function<void(Result<platform::Json>)> on_result)
{
    (void)note("evaluate_script");
    std::function<Result<platform::Json>(std::string const&)> answerer;
    {
        std::lock_guard lock(m_mutex);
        m_scripts.push_back(script);
        // The answerer is copied under the lock and called after it is released, so an answerer
        // may call scripts() or other locking members without deadlocking on this mutex.
        answerer = m_answerer;
    }
    if (on_result)
        on_result(answerer ? answerer(script) : Result<platform::Json>(Error("A fake window runs no scripts.")));
}

FakeApplication::FakeApplication(std::filesystem::path data_dir, std::filesystem::path home)
    : m_data_dir(std::move(data_dir))
    , m_home(std::move(home))
{
}

bool FakeApplication::on_main_thread() const
{
    // m_making_thread is fixed when the application is constructed.
    return !m_main_thread_only || std::this_thread::get_id() == m_making_thread;
}

void FakeApplication::fail_windows(std::string reason)
{
    std::lock_guard lock(m_mutex);
    m_window_failure = std::move(reason);
}

std::shared_ptr<FakeWindow> FakeApplication::fake_window(std::string const& label) const
{
    std::lock_guard lock(m_mutex);
    auto const found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second;
}

int FakeApplication::windows_made() const
{
    std::lock_guard lock(m_mutex);
    return m_windows_made;
}

void FakeApplication::close_window(std::string const& label)
{
    std::shared_ptr<FakeWindow> window;
    {
        std::lock_guard lock(m_mutex);
        if (auto const found = m_windows.find(label); found != m_windows.end()) {
            window = found->second;
            m_windows.erase(found);
        }
    }
    // Hooks are dropped after the application's lock is released, so the two mutexes never nest;
    // the local copy keeps the window alive until then.
    if (window)
        window->forget_hooks();
}

void FakeApplication::forget_window(std::string const& label)
{
    std::lock_guard lock(m_mutex);
    m_windows.erase(label);
}

Result<std::shared_ptr<platform::Window>> FakeApplication::create_window(platform::WindowSettings settings)
{
    std::lock_guard lock(m_mutex);
    if (m_window_failure)
        return Error(*m_window_failure);
    auto window = std::make_shared<FakeWindow>(std::move(settings));
    // A second window with an existing label replaces the first in the map while still being
    // counted: two creates with label "main" leave one window and windows_made at 2.
    m_windows[window->label()] = window;
    ++m_windows_made;
    return std::shared_ptr<platform::Window>(window);
}

std::shared_ptr<platform::Window> FakeApplication::window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    // Lookup by string_view works because the map's std::less<> comparator is transparent.
    auto const found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<platform::Window>> FakeApplication::windows()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<platform::Window>> windows;
    // Windows come out in label order, as the map holds them.
    for (auto const& [label, window] : m_windows)
        windows.push_back(window);
    return windows;
}

Result<std::optional<platform::Menu>> FakeApplication::set_menu(platform::Menu menu)
{
    std::lock_guard lock(m_mutex);
    // A failure leaves the kept menu unchanged.
    if (m_menu_failure)
        return Error(*m_menu_failure);
    // Answers the menu set before, so the first call answers an empty optional.
    return std::exchange(m_menu, std::optional<platform::Menu>(std::move(menu)));
}

void FakeApplication::on_menu(platform::MenuHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_menu_handler = std::move(handler);
}

void FakeApplication::fail_menu(std::string reason)
{
    std::lock_guard lock(m_mutex);
    m_menu_failure = std::move(reason);
}

std::optional<platform::Menu> FakeApplication::menu() const
{
    std::lock_guard lock(m_mutex);
    return m_menu;
}

platform::MenuHandler FakeApplication::menu_handler() const
{
    std::lock_guard lock(m_mutex);
    return m_menu_handler;
}

// The grant is ignored and always accepted.
Result<void> FakeApplication::add_grant(config::CommandGrant const&) { return ok(); }

Result<std::filesystem::path> FakeApplication::download_dir() const
{
    return Error("A fake application has no download folder.");
}

Result<std::optional<platform::PickedFolder>> FakeApplication::pick_folder(std::string const& title)
{
    std::lock_guard lock(m_mutex);
    // The title is kept even when the answer is an error.
    m_picker_titles.push_back(title);
    return m_picker_answer;
}

void FakeApplication::answer_picker(Result<std::optional<platform::PickedFolder>> answer)
{
    std::lock_guard lock(m_mutex);
    m_picker_answer = std::move(answer);
}

std::vector<std::string> FakeApplication::picker_titles() const
{
    std::lock_guard lock(m_mutex);
    return m_picker_titles;
}

void FakeApplication::show_message(platform::MessageDialog dialog, std::function<void(bool)> on_answer)
{
    std::lock_guard lock(m_mutex);
    m_dialogs.push_back(std::move(dialog));
    // The dialog and its callback share an index, which answer_dialog uses; the callback is not
    // run here.
    m_dialog_answers.push_back(std::move(on_answer));
}

std::vector<platform::MessageDialog> FakeApplication::dialogs() const
{
    std::lock_guard lock(m_mutex);
    return m_dialogs;
}

void FakeApplication::answer_dialog(std::size_t index, bool confirmed)
{
    std::function<void(bool)> answer;
    {
        std::lock_guard lock(m_mutex);
        if (index < m_dialog_answers.size())
            answer = std::exchange(m_dialog_answers[index], nullptr);
    }
    if (answer)
        answer(confirmed);
}

void FakeApplication::restart()
{
    std::lock_guard lock(m_mutex);
    // Only counted; nothing is torn down.
    ++m_restarts;
}

void FakeApplication::wait_until(std::function<bool()> const& done, std::chrono::steady_clock::time_point deadline)
{
    // Returns at the deadline without telling whether done came true; done is checked before the
    // clock, every 5 ms.
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int FakeApplication::restarts() const
{
    std::lock_guard lock(m_mutex);
    return m_restarts;
}

void FakeApplication::manage_any(std::type_index type, std::shared_ptr<void> state)
{
    std::lock_guard lock(m_mutex);
    // A second state of the same type replaces the first.
    m_states[type] = std::move(state);
}

std::shared_ptr<void> FakeApplication::state_any(std::type_index type) const
{
    std::lock_guard lock(m_mutex);
    auto const found = m_states.find(type);
    // A type never managed answers null.
    return found == m_states.end() ? nullptr : found->second;
}

}
