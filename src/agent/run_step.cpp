// Carries out a step that may run, by its name.

#include "agent/agent.h"

#include "agent/shell/shell.h"
#include "platform/shell.h"

#include <fmt/format.h>

namespace tarvo::agent {

Outcome Agent::run(api::Call const& call, std::optional<std::filesystem::path> const& project,
    std::shared_ptr<std::atomic<bool>> const& cancel, browser::Consent consent)
{
    // A step stopped before it begins is not begun; a browser step, which
    // runs to its end once begun, included.
    if (*cancel)
        return Outcome::stopped_before_start();
    if (call.name == "run_command") {
        auto const home = m_app.home_dir();
        auto request = shell::CommandRequest::from_arguments(
            call.arguments, home.is_ok() ? home.value() : std::filesystem::path("/"), project);
        if (request.is_error())
            return Outcome::failure(request.error().message);
        return shell::run(request.value(), *cancel);
    }
    // A browser step runs to its end: it does not watch the cancel flag.
    if (call.name.starts_with("browser_"))
        return m_browser.run(call.name, call.arguments, consent);
    return Outcome::failure(fmt::format("Tarvo AI on this computer doesn't know the step {}.", call.name));
}

}
