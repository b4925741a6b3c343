// Tarvo AI: reads the service addresses, builds the application from its
// compiled-in context and runs the event loop. Started by the updater with
// administrator rights, it is the installer instead, and shows no window.

#include "app/commands/command_table.h"
#include "app/events.h"
#include "app/setup.h"
#include "app/startup_thread.h"
#include "base/log.h"
#include "config/app_context.h"
#include "config/places.h"
#include "platform/shell.h"
#include "updates/installer_mode.h"
#include "updates/updates.h"

#include <cstdlib>
#include <optional>
#include <span>

using namespace tarvo;

int main(int argc, char** argv)
{
    std::span<char* const> const arguments(argv, static_cast<std::size_t>(argc));
    if (updates::is_installer_mode(arguments))
        return updates::run_installer_mode(arguments);

    auto const places = config::Places::from_env();

    platform::Builder builder;
    builder.manage(std::make_shared<updates::Updates>());
    builder.setup([places](platform::Application& application) { return app::setup_app(application, places); });
    builder.on_window_event(app::handle_window_event);
    builder.dispatcher(app::dispatch_command);

    // The context is large; it is built in one straight run on a thread with
    // room for it.
    std::optional<config::AppContext> context;
    constexpr std::size_t STARTUP_STACK = 8 * 1024 * 1024;
    if (!app::run_on_startup_thread(STARTUP_STACK,
            [&context] { context.emplace(config::build_app_context(config::BuiltInAssets::embedded())); })) {
        report("Tarvo AI could not start: the start-up thread could not be created");
        return EXIT_FAILURE;
    }

    auto application = builder.build(std::move(*context));
    if (application.is_error()) {
        report("Tarvo AI could not start: {}", application.error().message);
        return EXIT_FAILURE;
    }
    platform::Builder::run(application.release_value(), app::handle_run_event);
}
