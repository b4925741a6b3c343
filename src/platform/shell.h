#pragma once

// The window shell: the only door through which the app, the agent and the
// updater reach windows, web views, the command bridge and the desktop. The
// GTK/WebKitGTK implementation lives in platform/gtk; nothing outside
// platform/ includes a GTK or WebKit header.
//
// Threads: the shell runs on the main thread. Every method of `Application`
// and `Window` may be called from any thread; a call from another thread is
// carried to the main loop and waits for its answer there. The main thread
// itself never waits on another thread.

#include "base/result.h"

#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace tarvo::config {
struct AppContext;
struct CommandGrant;
}

namespace tarvo::platform {

using Json = nlohmann::json;
// A command's answer is written with its object keys in the order the
// handler put them, so an answer record keeps the order of its fields.
using AnswerJson = nlohmann::ordered_json;

struct Size {
    int width { 0 };
    int height { 0 };
};

// What a web view proposes for a download: the suggested file name in the
// download folder. The hook may change the place, or refuse the download.
struct DownloadRequest {
    std::string url;
    std::filesystem::path destination;
    bool allow { true };
    // Called once, on the main thread, when a download that the hook let
    // through has ended: with true when the whole file was written at
    // `destination`, with false when it failed, was cancelled or never
    // started. Dropped right after the call.
    std::function<void(bool written)> on_end;
};

// A navigation that the window's page or one of its frames is about to make.
// WebKitGTK 4.1 does not say at this point which frame navigates, so hooks
// tell a person's act from a page's own by `user_gesture` alone.
struct Navigation {
    std::string url;
    // A click or key press of the person started it, as the engine tells.
    bool user_gesture { false };
};

struct NewWindowRequest {
    std::string url;
    bool user_gesture { false };
};

// What a page asked of the person: one of its script dialogs, to print, or
// to have a file chosen.
enum class PageDialogKind {
    // alert()
    Message,
    // confirm()
    Question,
    // prompt()
    TextQuestion,
    // A "beforeunload" handler asks whether the page may be left.
    LeavePage,
    Print,
    FileChoice,
};

struct PageDialog {
    PageDialogKind kind { PageDialogKind::Message };
    // The page's own text, as it gave it; empty for printing and choosing a
    // file.
    std::string message;
};

// Where the window's page stands, as the engine last told.
struct PageState {
    // Grows by one or more with every navigation of the main frame: each one
    // that the window is told to make, that its page starts, or that the
    // shell makes to show the page again after its web process ended.
    std::uint64_t navigations { 0 };
    // The latest of those navigations has committed, so that the window
    // shows its document (which may still be loading), or it ended without
    // one. False while it waits for the site's answer.
    bool arrived { true };
    // The engine found the page's web process not answering.
    bool unresponsive { false };
    // The page's web process was ended on request, and no page has loaded
    // since: scripts cannot run until the next navigation.
    bool ended { false };
};

struct WindowSettings {
    std::string label;
    // The first page: a path of the built-in origin ("index.html") or an
    // absolute URL.
    std::string url;
    std::string title;
    Size inner_size { 800, 600 };
    std::optional<Size> min_inner_size;
    std::optional<std::string> user_agent;
    // A non-persistent data store of its own: nothing survives the window.
    bool private_data { false };
    bool visible { true };
    bool focused { true };
    bool centered { false };
    bool always_on_top { false };
    // The application's menu bar above the page. The menu's shortcuts work
    // in every window of the program, with or without it.
    bool show_menu_bar { false };
    // Run before the scripts of every page the window loads.
    std::optional<std::string> startup_script;

    // Decided before a navigation starts: true lets it load. Frames of the
    // page ask too.
    std::function<bool(Navigation const&)> on_navigation;
    // Addresses of this scheme are caught: `on_navigation` is not asked,
    // nothing loads, and one that the window's main frame goes to (through a
    // redirect or its page's own navigation) is handed to `on_caught`. A
    // frame's is dropped unseen: WebKitGTK tells the main frame's navigation
    // from a frame's only once the engine has failed to load it. The scheme
    // must be one that no handler of the program serves.
    std::optional<std::string> caught_scheme;
    std::function<void(std::string const& url)> on_caught;
    // A page asked for a new window. The shell never makes one itself, and
    // the engine's pop-up blocker drops a script's request that no click
    // started before it gets here.
    std::function<void(NewWindowRequest const&)> on_new_window;
    // A download is about to start; the hook may rewrite the destination.
    // Downloads go ahead unless the hook clears `allow`; without a hook,
    // none does.
    std::function<void(DownloadRequest&)> on_download;
    // Without a hook the person answers the pages' dialogs, prints and
    // chooses files in the engine's own windows. With one, none is shown:
    // the hook answers each at once, and true goes ahead (a question is
    // confirmed, a text question takes the text the page proposed, the page
    // is left, the engine's print or file window opens); a message is
    // dismissed either way.
    std::function<bool(PageDialog const&)> on_page_dialog;
    // The pages' scripts can neither write nor read the desktop's clipboard.
    // A selection that a page makes still becomes the primary selection, as
    // the engine does for every selection.
    bool keep_off_clipboard { false };
};

class Window {
public:
    virtual ~Window() = default;

    virtual std::string label() const = 0;
    // The address of the page the window shows now.
    virtual std::string url() const = 0;

    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> minimize() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<void> center() = 0;
    virtual Result<void> set_always_on_top(bool on_top) = 0;
    virtual Result<void> set_title(std::string const& title) = 0;
    // Marks the window as wanting attention until it is focused.
    virtual Result<void> request_attention() = 0;
    virtual Result<void> navigate(std::string const& url) = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_focused() const = 0;

    virtual PageState page_state() const = 0;
    // Stops whatever the page is still loading; a navigation that has not
    // committed goes, and the window keeps the page it shows.
    virtual Result<void> stop_loading() = 0;
    // Asks the page's web process whether it still answers; `on_answer`
    // runs on the main thread with the engine's verdict, within
    // WEB_PROCESS_VERDICT. The engine times no request but loading ones, so
    // asking also stops what the page is still loading.
    virtual void ask_web_process(std::function<void(bool answers)> on_answer) = 0;
    // Ends the page's web process: the page goes, and the next navigation
    // starts on a fresh process.
    virtual Result<void> end_web_process() = 0;

    // Asks the window to close: the window-event hook may refuse.
    virtual Result<void> close() = 0;
    // Closes without asking.
    virtual Result<void> destroy() = 0;

    // Runs a script in the page's own script world; the callback receives the
    // script's value as JSON, or the error text. The callback runs on the
    // main thread.
    void evaluate_script(std::string const& script, std::function<void(Result<Json>)> on_result)
    {
        evaluate_script(script, {}, std::move(on_result));
    }
    // The same in the isolated script world named `world` (empty: the page's
    // own). An isolated world shares the page's document but none of its
    // globals or prototypes, so nothing the page defines reaches the script.
    // A value over SCRIPT_VALUE_LIMIT, or nested deeper than JSON_DEPTH_LIMIT,
    // is an error instead.
    virtual void evaluate_script(
        std::string const& script, std::string const& world, std::function<void(Result<Json>)> on_result)
        = 0;
};

// How long ask_web_process takes at most: the engine's own time for an
// answer, and a margin.
inline constexpr std::chrono::milliseconds WEB_PROCESS_VERDICT { 4000 };

// The largest script value the shell hands over: its JSON text, or a
// string's own text, in bytes.
inline constexpr std::size_t SCRIPT_VALUE_LIMIT = 16 << 20;

enum class WindowEventKind {
    CloseRequested,
    Destroyed,
    Focused,
    Unfocused,
};

struct WindowEvent {
    WindowEventKind kind;
    // For CloseRequested: set by the hook to keep the window open.
    bool prevent_close { false };
};

enum class RunEvent {
    Ready,
    // Something asked the program to end; it goes ahead.
    ExitRequested,
    // The program is about to end. When the display goes while the hook
    // handles it, that handling never goes on (the loop it waits in cannot
    // run without the display): the event comes once more, without the
    // display, and the hook takes up from where the first one stood.
    Exit,
    // The program was started again while it runs.
    Reopen,
};

// One call of a page command through the command bridge. It has passed the
// grant check when the dispatcher sees it.
struct CommandCall {
    std::string command;
    Json arguments; // always an object
    std::string window_label;
    std::string page_url;
    // Answers the call exactly once, from any thread: a JSON value, or the
    // rejection text.
    std::function<void(Result<AnswerJson, std::string>)> respond;
};

// The folder that the person chose in the folder picker: the desktop's
// dialog gives a local path, or only an address where it has none.
struct PickedFolder {
    std::optional<std::filesystem::path> path;
    std::optional<std::string> address;
};

// The application menu: a bar of titled submenus. Each entry is one of the
// program's own items, reported to the menu handler by its id; one of the
// system's own items, which the shell carries out itself; or a separator.
// Accelerators are written "CmdOrCtrl+W": modifiers CmdOrCtrl (Ctrl here),
// Ctrl, Shift, Alt or Super joined by "+" to one key, a character or a key
// name such as F11.
enum class SystemItem {
    About,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    FullScreen,
    Minimize,
    Zoom,
};

struct MenuEntry {
    enum class Kind {
        Item,
        System,
        Separator,
    };
    Kind kind { Kind::Separator };
    // The program's own items only.
    std::string id;
    // Empty for a system item that keeps the system's own text.
    std::string text;
    std::optional<std::string> accelerator;
    SystemItem system { SystemItem::About };
};

struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;
};

struct Menu {
    std::vector<Submenu> submenus;
};

// Building a menu fails for an item without id or text, an accelerator that
// the shell cannot read, a submenu without title, or a bar in which two of
// the program's items share an id.
Result<MenuEntry> menu_item(std::string id, std::string text, std::optional<std::string> accelerator = std::nullopt);
MenuEntry system_item(SystemItem item, std::string text = {});
MenuEntry menu_separator();
Result<Submenu> make_submenu(std::string title, std::vector<MenuEntry> entries);
Result<Menu> make_menu(std::vector<Submenu> submenus);

class Application;

// Called on the main thread with the id of the program's own item chosen.
using MenuHandler = std::function<void(Application&, std::string const& id)>;

enum class MessageKind {
    Info,
    Warning,
    Error,
};

// A message dialog: a title, a plain text and either one OK button or a
// confirming and a cancelling button of their own wording.
struct MessageDialog {
    std::string title;
    std::string text;
    MessageKind kind { MessageKind::Info };
    // Both set, or neither for a lone OK button.
    std::optional<std::string> confirm_button;
    std::optional<std::string> cancel_button;
};

// The application handle, shared by the app and the agent.
class Application {
public:
    virtual ~Application() = default;

    virtual Result<std::shared_ptr<Window>> create_window(WindowSettings settings) = 0;
    virtual std::shared_ptr<Window> window(std::string_view label) = 0;
    // Every window of the application, in the order of their labels.
    virtual std::vector<std::shared_ptr<Window>> windows() = 0;

    // Adds a command grant at run time; fails for a permission the context
    // does not know.
    virtual Result<void> add_grant(config::CommandGrant const& grant) = 0;

    // Carries `job` to the main loop without waiting for it.
    virtual void post(std::function<void()> job) = 0;
    virtual bool on_main_thread() const = 0;

    virtual void exit(int status = 0) = 0;
    // Ends the program and starts it again after the exit clean-up.
    virtual void restart() = 0;
    // Waits until `done` answers true or `deadline` passes, for the exit
    // clean-up. On the main thread the main loop goes on meanwhile, so that
    // what the awaited work posts to it still runs; once the display is
    // gone it cannot, and the wait goes on without it.
    virtual void wait_until(std::function<bool()> const& done, std::chrono::steady_clock::time_point deadline) = 0;

    virtual config::AppContext const& context() const = 0;

    // Installs the menu bar, shown in the windows whose settings ask for it,
    // with the accelerators of its items, which work in every window and
    // dialog of the program; answers the menu that it replaced, if any.
    virtual Result<std::optional<Menu>> set_menu(Menu menu) = 0;
    // Every later choice of one of the program's own items goes to `handler`.
    virtual void on_menu(MenuHandler handler) = 0;

    // Shows the desktop's folder picker with this title and nothing else set,
    // and blocks the calling thread until the person chooses a folder or
    // cancels (none). The main thread shows the dialog without waiting for
    // it, so this fails when called on the main thread itself.
    virtual Result<std::optional<PickedFolder>> pick_folder(std::string const& title) = 0;

    // Shows a message dialog without waiting for it, from any thread. Once
    // the person answers, `on_answer` runs on the main thread: true for the
    // confirming button (or the lone OK), false for the cancelling button or
    // a dialog dismissed. Keep it short.
    virtual void show_message(MessageDialog dialog, std::function<void(bool confirmed)> on_answer) = 0;

    // Folders of the person: the application data folder is named after the
    // application's identifier.
    virtual Result<std::filesystem::path> app_data_dir() const = 0;
    virtual Result<std::filesystem::path> home_dir() const = 0;
    virtual Result<std::filesystem::path> download_dir() const = 0;

    // Application state looked up by type.
    template<typename T> void manage(std::shared_ptr<T> state) { manage_any(typeid(T), std::move(state)); }
    template<typename T> std::shared_ptr<T> state() const { return std::static_pointer_cast<T>(state_any(typeid(T))); }

    // Runs `job` on the main thread and returns its result: at once on the
    // main thread, else by posting it and waiting.
    template<typename F> auto run_on_main(F job) -> decltype(job());

protected:
    virtual void manage_any(std::type_index type, std::shared_ptr<void> state) = 0;
    virtual std::shared_ptr<void> state_any(std::type_index type) const = 0;
};

using Dispatcher = std::function<bool(Application&, CommandCall&)>;
using SetupHook = std::function<Result<void>(Application&)>;
using WindowEventHook = std::function<void(Application&, Window&, WindowEvent&)>;
using RunEventHook = std::function<void(Application&, RunEvent)>;

// Collects what the application needs before it exists.
class Builder {
public:
    template<typename T> Builder& manage(std::shared_ptr<T> state)
    {
        m_states.emplace_back(typeid(T), std::move(state));
        return *this;
    }
    Builder& dispatcher(Dispatcher hook);
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventHook hook);

    // Builds the application from the compiled-in context. A second start of
    // the program hands over to the running one here, which then receives
    // `RunEvent::Reopen`, and this start exits.
    Result<std::shared_ptr<Application>> build(config::AppContext context);

    // Runs the event loop until the application quits; does not return.
    [[noreturn]] static void run(std::shared_ptr<Application> application, RunEventHook hook);

private:
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> m_states;
    Dispatcher m_dispatcher;
    SetupHook m_setup;
    WindowEventHook m_window_event;
};

// The system's link opener: `xdg-open URL`, started without waiting for it.
// `on_end` is called once: at once when the opener cannot start, else from
// the main loop when it has ended, with an error unless it ended in success.
void open_with_system(std::string const& url, std::function<void(Result<void>)> on_end);

}

#include "platform/run_on_main.h"
