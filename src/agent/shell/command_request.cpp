#include "agent/shell/command_request.h"

#include "base/utf8.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <system_error>

namespace tarvo::agent::shell {

namespace {

    namespace fs = std::filesystem;

    constexpr std::chrono::seconds DEFAULT_TIMEOUT { 120 };
    constexpr std::chrono::seconds MIN_TIMEOUT { 1 };
    constexpr std::chrono::seconds MAX_TIMEOUT { 600 };

    // The string at `key`, trimmed at both ends, or none when the key is absent or holds another kind of value.
    std::optional<std::string> trimmed_string(nlohmann::json const& arguments, char const* key)
    {
        if (!arguments.is_object())
            return std::nullopt;
        auto const found = arguments.find(key);
        if (found == arguments.end() || !found->is_string())
            return std::nullopt;
        auto const& text = found->get_ref<std::string const&>();
        // Parsed JSON is always valid UTF-8; a value built in code may not be, and trimming needs it to be.
        if (!utf8::is_valid(text))
            return std::string(utf8::trim(utf8::decode_lossy(text)));
        return std::string(utf8::trim(text));
    }

    Error not_a_full_path(std::string_view cwd_text)
    {
        return Error(fmt::format(
            "The folder “{}” isn't a full path. Give one that starts with / (or a drive letter on Windows) or ~.",
            cwd_text));
    }

    Result<fs::path> resolve_folder(
        std::optional<std::string> const& cwd_text, fs::path const& home, std::optional<fs::path> const& project)
    {
        if (!cwd_text || cwd_text->empty())
            return project ? *project : home;
        std::string_view const text = *cwd_text;
        if (text == "~")
            return home;
        if (text.starts_with("~/") || text.starts_with("~\\"))
            return home / text.substr(2);
        if (text.starts_with("/"))
            return fs::path(text);
        if (project)
            return *project / text;
        return not_a_full_path(text);
    }

    // Whether canonical `folder` is `root` or below it, compared by whole components so that /a/bc is not inside /a/b.
    bool is_within(fs::path const& folder, fs::path const& root)
    {
        auto const [root_end, folder_end] = std::mismatch(root.begin(), root.end(), folder.begin(), folder.end());
        return root_end == root.end();
    }

    bool is_inside_project(fs::path const& folder, fs::path const& project)
    {
        std::error_code error;
        auto const canonical_folder = fs::canonical(folder, error);
        if (error)
            return false;
        auto const canonical_project = fs::canonical(project, error);
        if (error)
            return false;
        return is_within(canonical_folder, canonical_project);
    }

}

Result<CommandRequest> CommandRequest::from_arguments(
    nlohmann::json const& arguments, fs::path const& home, std::optional<fs::path> const& project)
{
    auto command = trimmed_string(arguments, "command");
    if (!command || command->empty())
        return Error("No command was given.");
    // The shell gets the command as a C string and would run only what comes before the NUL, while the checks and
    // the approval window see all of it.
    if (command->find('\0') != std::string::npos)
        return Error("The command holds a NUL character, which a shell can't run.");

    auto const cwd_text = trimmed_string(arguments, "cwd");
    auto cwd = TRY(resolve_folder(cwd_text, home, project));
    if (!cwd.is_absolute())
        return not_a_full_path(cwd_text.value_or(""));

    // A path with a NUL would be looked up, and entered, only up to the NUL: it names no folder.
    std::error_code error;
    if (cwd.native().find('\0') != std::string::npos || !fs::is_directory(cwd, error))
        return Error(fmt::format("There is no folder at {}.", cwd.string()));

    if (project && !is_inside_project(cwd, *project)) {
        return Error(
            fmt::format("{} is outside the project folder ({}). Tarvo AI can only work inside the project folder here.",
                cwd.string(), project->string()));
    }

    return CommandRequest { std::move(*command), std::move(cwd), timeout_of(arguments) };
}

// JSON numbers are whole (signed or unsigned) or have a fraction; a negative count is none, a fraction is cut
// toward zero, and the result is held to the allowed range.
std::chrono::seconds timeout_of(nlohmann::json const& arguments)
{
    if (!arguments.is_object())
        return DEFAULT_TIMEOUT;
    auto const found = arguments.find("timeout_seconds");
    if (found == arguments.end() || !found->is_number())
        return DEFAULT_TIMEOUT;

    std::uint64_t seconds = 0;
    if (found->is_number_unsigned()) {
        seconds = found->get<std::uint64_t>();
    } else if (found->is_number_integer()) {
        seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(found->get<std::int64_t>(), 0));
    } else {
        double const value = found->get<double>();
        if (std::isnan(value) || value <= 0)
            seconds = 0;
        else if (value >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
            seconds = std::numeric_limits<std::uint64_t>::max();
        else
            seconds = static_cast<std::uint64_t>(value);
    }
    auto const clamped = std::clamp<std::uint64_t>(seconds, MIN_TIMEOUT.count(), MAX_TIMEOUT.count());
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(clamped));
}

}
