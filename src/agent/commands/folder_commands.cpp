#include "agent/commands/folder_commands.h"

#include "agent/agent.h"
#include "base/url/url.h"
#include "base/utf8.h"
#include "platform/shell.h"

#include <fmt/format.h>
#include <system_error>

namespace tarvo::agent {

std::optional<std::string> code_dir(platform::Application& app, std::int64_t tarvo)
{
    auto const folder = Agent::of(app).code_folder(tarvo);
    if (!folder)
        return std::nullopt;
    return utf8::decode_lossy(folder->native());
}

Result<std::optional<std::string>, std::string> code_set_dir(
    platform::Application& app, std::int64_t tarvo, std::optional<std::string> const& dir)
{
    auto& agent = Agent::of(app);
    if (!dir) {
        agent.with_state([tarvo](State& state) { state.folders.erase(tarvo); });
        agent.save_settings();
        return std::optional<std::string>();
    }
    // Taken as given: no trimming, no "~", no resolving.
    std::filesystem::path const folder(*dir);
    if (!folder.is_absolute())
        return fmt::format("\u201c{}\u201d isn't a full path.", *dir);
    // The system would read a path only up to a NUL byte in it.
    std::error_code error;
    if (dir->find('\0') != std::string::npos || !std::filesystem::is_directory(folder, error))
        return fmt::format("There is no folder at {}.", *dir);
    agent.with_state([&](State& state) { state.folders[tarvo] = folder; });
    agent.save_settings();
    return std::optional<std::string>(utf8::decode_lossy(*dir));
}

std::optional<std::string> picked_folder_text(platform::PickedFolder const& picked)
{
    if (picked.path)
        return utf8::decode_lossy(picked.path->native());
    if (!picked.address)
        return std::nullopt;
    auto const address = url::parse(*picked.address);
    if (address.is_error())
        return std::nullopt;
    // The URL Standard reads the host "localhost" of a file address as empty.
    auto const path = address.value().to_file_path();
    if (path.is_error())
        return std::nullopt;
    return utf8::decode_lossy(path.value().native());
}

Result<std::optional<std::string>, std::string> code_pick_dir(platform::Application& app)
{
    auto picked = app.pick_folder(PICK_FOLDER_TITLE);
    if (picked.is_error())
        return picked.release_error().message;
    if (!picked.value())
        return std::optional<std::string>();
    return picked_folder_text(*picked.value());
}

}
