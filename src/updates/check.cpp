/*
 * Runs one update check at a time and turns its result into dialogs. check claims the shared busy
 * flag with an atomic exchange, so a second caller returns at once. A BusyRelease clears the flag
 * when the work's scope ends, before any dialog appears. Inside that scope a release that is
 * already pending is reused. Otherwise download asks the service through an Updater, downloads the
 * package and stores it as the pending update under pending_lock. The outcome then picks the
 * dialog: failures and no-update are shown only for manual checks, while a new release is offered
 * in either case.
 */
#include "updates/check.h"

#include "base/log.h"
#include "config/app_context.h"
#include "platform/shell.h"
#include "updates/dialogs.h"
#include "updates/endpoint.h"
#include "updates/updates.h"

#include <atomic>
#include <fmt/format.h>
#include <optional>

namespace tarvo::updates {

namespace {

    // Scope guard that clears the busy flag when it is destroyed, so each return or exception out
    // of the guarded block frees the next check; copying is deleted so the flag is cleared once.
    class BusyRelease {
    public:
        explicit BusyRelease(std::atomic<bool>& busy)
            : m_busy(busy)
        {
        }
        ~BusyRelease() { m_busy.store(false); }
        BusyRelease(BusyRelease const&) = delete;
        BusyRelease& operator=(BusyRelease const&) = delete;

    private:
        std::atomic<bool>& m_busy;
    };

    // Shows the parsed version in its normalised form, and falls back to the raw identity text
    // when it doesn't parse.
    std::string running_version(platform::Application& application)
    {
        auto const& text = application.context().identity.version;
        auto const version = parse_version(text);
        return version.is_ok() ? version.value().to_string() : text;
    }

    void show_failure(platform::Application& application, std::string const& error)
    {
        application.show_message(
            platform::MessageDialog {
                .title = "Update check failed",
                .text = fmt::format("{} couldn't check for updates. Check your connection and try again.\n\n{}",
                    application.context().identity.product_name, error),
                .kind = platform::MessageKind::Warning,
            },
            [](bool) {});
    }

    void show_up_to_date(platform::Application& application)
    {
        application.show_message(
            platform::MessageDialog {
                .title = "You're up to date",
                .text = fmt::format("{} {} is the newest version.", application.context().identity.product_name,
                    running_version(application)),
                .kind = platform::MessageKind::Info,
            },
            [](bool) {});
    }

}

DownloadOutcome download(platform::Application& application)
{
    auto const& context = application.context();
    auto const address = endpoint();
    if (address.is_error())
        return UpdateFailure(address.error());
    auto updater = Updater::create(UpdaterOptions {
        .endpoints = { address.value() },
        .public_key = context.updates.public_key,
        .require_signed_version = context.updates.require_signed_version,
        .current_version = context.identity.version,
        .comparator = version_differs,
        .executable = std::nullopt,
        .limits = updates_of(application).limits,
    });
    if (updater.is_error())
        return UpdateFailure(updater.error());
    auto release = updater.value().check();
    if (release.is_error())
        return release.error();
    // An empty release means the service had no release to take, which counts as NoUpdate rather
    // than a failure.
    if (!release.value())
        return NoUpdate {};
    auto package = updater.value().download(*release.value());
    if (package.is_error())
        return package.error();

    // The version is copied out here because the release is moved into the pending slot below.
    std::string version = release.value()->version();
    auto& updates = updates_of(application);
    {
        std::lock_guard lock(updates.pending_lock);
        updates.pending = PendingUpdate { std::move(*release.value()), package.release_value() };
    }
    return NewRelease { std::move(version) };
}

void check(platform::Application& application, bool manual)
{
    auto& updates = updates_of(application);
    // exchange returns the old value, so true means another check holds the flag; this one ends
    // without clearing it.
    if (updates.busy.exchange(true))
        return;
    std::optional<std::string> waiting;
    DownloadOutcome outcome = NoUpdate {};
    {
        // Released on every way out of the check's work, before anything is shown.
        BusyRelease const release(updates.busy);
        // A release that waits is offered again, without asking the service.
        waiting = updates.pending_version();
        if (!waiting)
            outcome = download(application);
    }
    // A waiting release takes precedence, and outcome stays NoUpdate because no download ran; a
    // scheduled check says nothing about it.
    if (waiting) {
        if (manual)
            ask_to_restart(application, *waiting);
    } else if (auto const* failed = std::get_if<UpdateFailure>(&outcome)) {
        // Failures are logged whether or not the check was manual.
        report("[updates] {}", failed->message);
        if (manual)
            show_failure(application, failed->shown);
    } else if (std::holds_alternative<NoUpdate>(outcome)) {
        if (manual)
            show_up_to_date(application);
    } else {
        // A release found by a scheduled check is offered at once too.
        ask_to_restart(application, std::get<NewRelease>(outcome).version);
    }
}

void check_for_updates(platform::Application& application) { check(application, true); }

}
