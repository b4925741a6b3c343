#pragma once

// How the agent may act for a tarvo.

#include <optional>
#include <string_view>

namespace tarvo::agent {

enum class Mode {
    // Takes no steps.
    Chat,
    // Acts without asking, after the local checks and the service's review.
    Auto,
    // Every step needs the person's approval.
    Manual,
};

inline constexpr Mode DEFAULT_MODE = Mode::Auto;

// "chat", "auto" or "manual".
std::string_view mode_text(Mode mode);
// Only the exact lower-case words are modes.
std::optional<Mode> parse_mode(std::string_view text);

// Chat is strictest, then manual, then auto.
int strictness(Mode mode);
Mode stricter(Mode a, Mode b);

}
