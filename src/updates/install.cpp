/*
 * Installs a downloaded package by unpacking it into a work folder beside the application folder
 * and swapping the two folders with renameat2's RENAME_EXCHANGE. install takes the direct path
 * when the holding folder is writable; otherwise it checks the marker and hands the package to the
 * elevated installer. install_package keeps a fixed order: check the old folder's marker, clear
 * leftover work folders, unpack into work/"new", check the new folder's marker, write the work
 * folder to disk, exchange, then sync the holding folder. After the exchange the old version sits
 * inside the work folder.
 */
#include "updates/install.h"

#include "base/sync_folder.h"
#include "updates/elevated_install.h"
#include "updates/unpack.h"
#include "updates/updater.h"
#include "updates/work_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace tarvo::updates {

namespace {

    namespace fs = std::filesystem;

    // symlink_status is used so that a link to a folder, or a marker that is a link, does not
    // count. On any status error the test fails and the answer is false. The contents must equal
    // MARKER_TEXT exactly, trailing newline included.
    bool carries_marker(fs::path const& folder)
    {
        std::error_code error;
        auto const marker = folder / MARKER_FILE;
        if (!fs::is_directory(fs::symlink_status(folder, error))
            || !fs::is_regular_file(fs::symlink_status(marker, error)))
            return false;
        std::ifstream file(marker, std::ios::binary);
        std::string const text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return text == MARKER_TEXT;
    }

    Result<void> require_marker(fs::path const& app_folder)
    {
        if (carries_marker(app_folder))
            return ok();
        return Error(fmt::format("{} is not an application folder of Tarvo AI: it has no {} file, so it is not "
                                 "replaced.",
            app_folder.string(), MARKER_FILE));
    }

    // Exchanges the two folders in one step: whenever the process stops,
    // one version or the other is whole in the application folder's place.
    Result<void> exchange(fs::path const& staged, fs::path const& app_folder)
    {
        // RENAME_EXCHANGE swaps two existing names at once, so neither name is ever missing.
        if (renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, app_folder.c_str(), RENAME_EXCHANGE) == 0)
            return ok();
        // errno is saved at once, before anything else can change it.
        int const reason = errno;
        // These codes mean the kernel or the file system lacks the exchange; any other code is
        // reported as a plain failure.
        if (reason == EINVAL || reason == ENOSYS || reason == EOPNOTSUPP)
            return Error(fmt::format("The file system of {} cannot exchange two folders in one step, so the update "
                                     "is not installed.",
                app_folder.parent_path().string()));
        return Error(fmt::format("Could not put the new version in place: {}", std::strerror(reason)));
    }

}

Result<fs::path> running_executable()
{
    std::error_code error;
    // On Linux this link names the running executable with its links already resolved.
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return Error(fmt::format("Could not determine the executable path: {}", error.message()));
    return path;
}

// Example: /opt/tarvo/bin/tarvo-ai gives bin /opt/tarvo/bin and application folder /opt/tarvo.
// /bin/tarvo-ai gives none because its application folder would be the root, and /tarvo-ai gives
// none because its bin is the root.
std::optional<fs::path> application_folder(fs::path const& executable)
{
    auto const bin = executable.parent_path();
    if (bin.empty() || bin == bin.root_path())
        return std::nullopt;
    auto const app = bin.parent_path();
    if (app.empty() || app == app.root_path())
        return std::nullopt;
    return app;
}

std::optional<fs::path> holding_folder(fs::path const& executable)
{
    auto const app = application_folder(executable);
    if (!app)
        return std::nullopt;
    return app->parent_path();
}

Result<void> install_package(std::span<std::uint8_t const> package, fs::path const& app_folder)
{
    // The old folder is checked first, so nothing is unpacked beside a folder that is not ours.
    TRY(require_marker(app_folder));
    auto const holding = app_folder.parent_path();
    // Clears work folders that earlier interrupted installs left before this one makes its own.
    remove_left_work_folders(holding, UPDATE_WORK_FOLDER);
    auto const work = TRY(WorkFolder::create(holding, UPDATE_WORK_FOLDER));
    auto const staged = TRY(unpack_application(package, work.path() / "new"));
    // The new folder must carry the marker as well, so that a later update can replace it in turn.
    if (!carries_marker(staged))
        return Error(fmt::format("The update package's folder has no {} file.", MARKER_FILE));
    // The new version is on the disk before it takes the old one's place.
    TRY(work.write_out());
    // After this call the staged path holds the old version.
    TRY(exchange(staged, app_folder));
    // The exchange itself lasts through a loss of power.
    sync_folder(holding);
    // The work folder goes, and with it the previous version.
    return ok();
}

void remove_interrupted_installs(fs::path const& executable)
{
    auto const app = application_folder(executable);
    // Only a folder that carries the marker has its neighbours cleared.
    if (app && carries_marker(*app))
        remove_left_work_folders(app->parent_path(), UPDATE_WORK_FOLDER);
}

Result<void> install(Release const& release, std::span<std::uint8_t const> package)
{
    std::error_code error;
    // Resolves links so that application_folder sees the real levels of the path.
    auto const executable = fs::canonical(release.executable, error);
    if (error)
        return Error(fmt::format("Could not find the running application: {}", error.message()));
    auto const app = application_folder(executable);
    if (!app || app->parent_path().empty())
        return Error(fmt::format("{} does not lie in an application folder.", executable.string()));
    // Writing to the holding folder is needed both to make the work folder and to exchange. access
    // tests this with the process's real user id.
    if (access(app->parent_path().c_str(), W_OK) == 0)
        return install_package(package, *app);

    // Asking for a password is pointless when the installer would refuse.
    TRY(require_marker(*app));
    // The version and signature go along because the installer mode verifies the package again
    // itself.
    return install_with_administrator_rights(executable, release.version(), release.manifest.signature, package);
}

}
