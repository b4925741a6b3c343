#pragma once

// Drives the built-in approval page in a real window of the program's own
// context: a stand-in for the program's two approval commands, what the page
// shows, real key presses and screenshots.

#include "platform/shell.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvo::testing {

using platform::Json;

inline constexpr char APPROVAL_TITLE[] = "Approve a step — Tarvo AI";

// Answers approval_current with `waiting` and records every approval_decide,
// while it lives. Like the program, it gives a request only one answer.
class StandInApprovals {
public:
    StandInApprovals();
    ~StandInApprovals();
    StandInApprovals(StandInApprovals const&) = delete;
    StandInApprovals& operator=(StandInApprovals const&) = delete;

    struct Decision {
        Json arguments;
        Json answer; // true or false; null when the call failed
    };

    Json waiting; // a request, or null
    // An answered request stops waiting, as the program's does; when off it
    // stays on show and later answers get false.
    bool clear_on_answer { true };
    // When set, every approval_decide fails with this text.
    std::optional<std::string> fail_decide;

    std::vector<Decision> decisions;
    std::vector<std::string> calling_windows;
    int current_calls { 0 };

private:
    std::set<std::string> m_answered;
};

// A full request of kind "command" with the given id.
Json request_fixture(std::string const& id);

// Opens the built-in page "approval.html" in a window of the approval
// window's size, and waits for it to load.
std::shared_ptr<platform::Window> open_approval_page(
    std::string const& label = "approval", std::string const& title = APPROVAL_TITLE);

// What the page shows: which panel, the texts of the request panel, whether
// the detail box and the warnings take space, the buttons' state, and the
// page's clock (ms).
Json page_state(platform::Window& window);

// The page's clock, in ms.
double page_now(platform::Window& window);

// Waits until the page state satisfies `done`; null when the time is up.
Json wait_for_state(platform::Window& window, std::function<bool(Json const&)> const& done);

// Records in the page, before the page's own handler runs, every key other
// than a modifier that reaches the document, with the page's clock.
void watch_keys(platform::Window& window);
// Waits until `count` keys have been recorded, and returns them.
Json seen_keys(platform::Window& window, std::size_t count);

enum class Key {
    Escape,
    ControlEnter,
    Enter,
};

// Sends a real key press and release to the window's web view, which gets
// the keyboard focus first.
bool press_key(std::string const& title, Key key);

// Prefers the dark appearance of GTK, which the web views follow.
void prefer_dark_appearance(bool dark);

struct Screenshot {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> rgb;

    std::array<int, 3> pixel(int x, int y) const;
};

// Reads the window's pixels from the X server until they satisfy `painted`
// (the page may paint a while after it has changed), and saves the last
// pixels read as a PNG. Nothing when they never did.
std::optional<Screenshot> take_screenshot(
    std::string const& title, std::filesystem::path const& png, std::function<bool(Screenshot const&)> const& painted);

}
