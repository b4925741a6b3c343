#include "updates/dialogs.h"

#include "base/log.h"
#include "config/app_context.h"
#include "platform/shell.h"
#include "updates/install.h"
#include "updates/updates.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <thread>
#include <unistd.h>

namespace tarvo::updates {

namespace {

    // How long the exit waits for an install that runs.
    constexpr auto INSTALL_BEFORE_EXIT_BOUND = std::chrono::seconds(30);

    // Whether the folder takes a new file: one is made exclusively and
    // removed again before it is closed.
    bool folder_takes_a_file(std::filesystem::path const& folder)
    {
        auto const probe = folder / fmt::format(".tarvo-update-{}", getpid());
        int const descriptor = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return false;
        bool const removed = unlink(probe.c_str()) == 0;
        close(descriptor);
        return removed;
    }

    // Installs the waiting release, if there is one. The install counts as
    // under way from before the release is taken, so that an exit that finds
    // none waiting knows to wait for it.
    std::optional<Result<void>> install_waiting(Updates& updates)
    {
        InstallsUnderWay::Held const under_way(updates.installs_under_way);
        auto taken = updates.take_pending();
        if (!taken)
            return std::nullopt;
        return install(taken->release, taken->package);
    }

}

void ask_to_restart(platform::Application& application, std::string const& version)
{
    auto const& product = application.context().identity.product_name;
    auto const later = fmt::format("Or keep working: it installs when you quit {}.", product);
    application.show_message(
        platform::MessageDialog {
            .title = "Update ready",
            .text = fmt::format("{} {} is ready. Restart now to finish updating. {}", product, version, later),
            .kind = platform::MessageKind::Info,
            .confirm_button = "Restart Now",
            .cancel_button = "Later",
        },
        [&application](bool confirmed) {
            if (!confirmed)
                return;
            // The install never runs on the thread that delivers the answer.
            std::thread([&application] { install_and_restart(application); }).detach();
        });
}

void install_and_restart(platform::Application& application)
{
    auto const outcome = install_waiting(updates_of(application));
    if (!outcome)
        return;
    auto const& installed = *outcome;
    if (installed.is_ok()) {
        application.restart();
        return;
    }
    auto const& message = installed.error().message;
    report("[updates] install failed: {}", message);
    application.show_message(
        platform::MessageDialog {
            .title = "Update failed",
            .text = fmt::format("The update couldn't be installed.\n\n{}", message),
            .kind = platform::MessageKind::Warning,
        },
        [](bool) {});
}

void install_on_quit(platform::Application& application) { install_on_quit_from(application, running_executable()); }

void install_on_quit_from(platform::Application& application, Result<std::filesystem::path> executable)
{
    auto& updates = updates_of(application);
    // An install that "Restart Now" started ends before the process does.
    // Cut short it would still harm nothing, as the folders are exchanged in
    // one step, so the wait is bounded.
    if (!updates.installs_under_way.wait_for_end(INSTALL_BEFORE_EXIT_BOUND))
        report("[updates] quitting before the install under way has ended");
    auto taken = updates.take_pending();
    if (!taken || executable.is_error())
        return;
    auto const holding = holding_folder(executable.value());
    if (!holding || !folder_takes_a_file(*holding))
        return;
    // The release was checked for this same executable.
    taken->release.executable = executable.value();
    if (auto const installed = install(taken->release, taken->package); installed.is_error())
        report("[updates] install on quit failed: {}", installed.error().message);
}

}
