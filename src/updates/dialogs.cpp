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
    auto taken = updates_of(application).take_pending();
    if (!taken)
        return;
    auto const installed = install(taken->release, taken->package);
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
    auto taken = updates_of(application).take_pending();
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
