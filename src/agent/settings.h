#pragma once

// The person's choices that outlive a run: the default mode and the project
// folder of each tarvo, kept in settings.json in the application data folder.

#include "agent/mode.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tarvo::agent {

inline constexpr char SETTINGS_FILE[] = "settings.json";

struct Settings {
    Mode default_mode { DEFAULT_MODE };
    // Tarvo id to folder text, in ascending numeric order.
    std::map<std::int64_t, std::string> folders;

    bool operator==(Settings const&) const = default;
};

// The settings in the text; anything wrong anywhere in it (a mode other than
// the three words, a folder key that is no 64-bit decimal, a folder that is
// no text, a repeated key, trailing bytes, nesting deeper than JSON may come
// in) gives the defaults for both.
Settings parse_settings(std::string_view text);
// The same for a file; a file that cannot be read gives the defaults.
Settings read_settings(std::filesystem::path const& file);

// Two-space indentation, folders by ascending id, no final line feed.
std::string settings_text(Settings const& settings);
// Creates the file with the bits 0600, or truncates it.
Result<void> write_settings(std::filesystem::path const& file, Settings const& settings);

}
