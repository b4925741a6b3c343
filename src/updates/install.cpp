#include "updates/install.h"

#include "updates/elevated_install.h"
#include "updates/unpack.h"
#include "updates/updater.h"

#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace tarvo::updates {

namespace {

    namespace fs = std::filesystem;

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

    // A fresh folder of our own in `parent`, on the same file system as the
    // application folder so that renames between them are atomic.
    Result<fs::path> make_work_folder(fs::path const& parent)
    {
        std::string pattern = (parent / ".tarvo-ai-update-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return Error(fmt::format("Could not make a folder for the update in {}: {}", parent.string(),
                std::error_code(errno, std::generic_category()).message()));
        // The unpacker refuses to write through a link anywhere on the way,
        // so the folder is named without any.
        std::error_code error;
        auto path = fs::canonical(pattern, error);
        return error ? fs::path(pattern) : path;
    }

    // Removes the work folder with whatever it still holds, unless a failure
    // has left the previous version in it.
    struct WorkFolder {
        fs::path path;
        bool keep { false };

        ~WorkFolder()
        {
            std::error_code ignored;
            if (!keep && !path.empty())
                fs::remove_all(path, ignored);
        }
    };

    Result<void> swap_in(fs::path const& staged, fs::path const& app_folder, fs::path const& work)
    {
        auto const previous = work / "previous";
        std::error_code error;
        fs::rename(app_folder, previous, error);
        if (error)
            return Error(fmt::format("Could not move the running version aside: {}", error.message()));
        fs::rename(staged, app_folder, error);
        if (!error)
            return ok();
        std::error_code restore_error;
        fs::rename(previous, app_folder, restore_error);
        if (restore_error) {
            return Error(fmt::format("Could not put the new version in place ({}), and the running version stays "
                                     "at {}: {}",
                error.message(), previous.string(), restore_error.message()));
        }
        return Error(fmt::format("Could not put the new version in place: {}", error.message()));
    }

}

Result<fs::path> running_executable()
{
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return Error(fmt::format("Could not determine the executable path: {}", error.message()));
    return path;
}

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
    TRY(require_marker(app_folder));
    WorkFolder work { TRY(make_work_folder(app_folder.parent_path())) };
    auto const staged = TRY(unpack_application(package, work.path / "new"));
    if (!carries_marker(staged))
        return Error(fmt::format("The update package's folder has no {} file.", MARKER_FILE));
    auto swapped = swap_in(staged, app_folder, work.path);
    if (swapped.is_error() && !fs::exists(app_folder))
        work.keep = true;
    return swapped;
}

Result<void> install(Release const& release, std::span<std::uint8_t const> package)
{
    std::error_code error;
    auto const executable = fs::canonical(release.executable, error);
    if (error)
        return Error(fmt::format("Could not find the running application: {}", error.message()));
    auto const app = application_folder(executable);
    if (!app || app->parent_path().empty())
        return Error(fmt::format("{} does not lie in an application folder.", executable.string()));
    if (access(app->parent_path().c_str(), W_OK) == 0)
        return install_package(package, *app);

    // Asking for a password is pointless when the installer would refuse.
    TRY(require_marker(*app));
    return install_with_administrator_rights(executable, release.version(), release.manifest.signature, package);
}

}
