// The step pipeline: the one place where the agent decides whether a step
// may run. Every call ends in exactly one result report, or in an error
// returned without one (the claim, a signed-out review or the running mark
// failed), or in nothing when the step ended elsewhere while it waited.

#include "agent/agent.h"
#include "agent/pipeline/step_judgement.h"
#include "agent/safety/step_flags.h"
#include "base/log.h"

#include <algorithm>

namespace tarvo::agent {

namespace {

    using api::ApiError;
    using approval::ApprovalOutcome;

    constexpr char STOPPED[] = "Stopped.";

    Result<void, ApiError> report(
        api::Client& client, api::Call const& call, std::string_view status, std::string_view error)
    {
        return client.finish(call.id, status, "", "", error);
    }

    // While the person decides, the service may end the step elsewhere. A
    // service that cannot be asked leaves the step waiting.
    bool still_waiting(api::Client& client, std::string const& id)
    {
        auto const step = client.call(id);
        if (step.is_error())
            return true;
        auto const& status = step.value().status;
        return status == "reviewing" || status == "awaiting_approval";
    }

}

Result<void, ApiError> Agent::clear_and_run(api::Client& client, api::Call const& call)
{
    auto const mode_of_call = pipeline::call_mode(call.mode);
    auto const mode = pipeline::effective_mode(mode_of_call, mode_for(call.tarvo.id));
    auto const is_stopped
        = [&] { return with_state([&](State const& state) { return state.stopped.contains(call.tarvo.id); }); };

    if (auto claimed = client.claim(call.id); claimed.is_error())
        return claimed.release_error();

    if (is_stopped())
        return report(client, call, "cancelled", STOPPED);
    if (mode == Mode::Chat)
        return report(client, call, "cancelled",
            "This Tarvo is in Chat mode on this computer, so Tarvo AI can't take steps here.");

    // What the agent browser says about the element a click or typing step
    // targets, before anyone judges the step.
    auto const ref = pipeline::element_ref(call);
    auto const element = ref ? m_browser.describe(*ref) : std::nullopt;
    auto const flags = safety::step_flags(call.name, call.arguments, mode_of_call, element);

    if (mode_of_call == Mode::Auto) {
        auto const danger = std::find_if(
            flags.begin(), flags.end(), [](Flag const& flag) { return flag.level == Flag::Level::danger; });
        if (danger != flags.end())
            return report(
                client, call, "blocked", fmt::format("Tarvo AI's built-in checks stopped it: it {}.", danger->text));
        auto verdict = client.review(call.id, pipeline::review_notes(flags, element));
        if (verdict.is_error()) {
            if (verdict.error().is<ApiError::SignedOut>())
                return verdict.release_error();
            return report(client, call, "blocked",
                fmt::format("The safety review couldn't be reached, so this step was not run ({}).",
                    verdict.error().display()));
        }
        if (verdict.value().decision != "allow")
            return report(client, call, "blocked", verdict.value().reason);
        log("step {}: allowed by the safety review: {}", call.id, verdict.value().reason);
    }

    if (mode == Mode::Manual) {
        auto request = pipeline::approval_request(call, flags, element, code_folder(call.tarvo.id));
        switch (m_approvals.ask(m_app, std::move(request), [&] { return still_waiting(client, call.id); })) {
        case ApprovalOutcome::Approve:
            break;
        case ApprovalOutcome::Deny:
            return report(client, call, "denied", "You declined this step.");
        case ApprovalOutcome::Stop:
            stop(call.tarvo.id);
            return report(client, call, "cancelled", STOPPED);
        case ApprovalOutcome::TimedOut:
            return report(client, call, "denied", "No one approved this step in time.");
        case ApprovalOutcome::Gone:
            log("step {}: ended elsewhere while waiting for approval", call.id);
            return {};
        }
    }

    // A stop may have come while the step was reviewed or approved.
    if (is_stopped())
        return report(client, call, "cancelled", STOPPED);
    if (auto marked = client.running(call.id); marked.is_error())
        return marked.release_error();

    auto const cancel = std::make_shared<std::atomic<bool>>(false);
    with_running([&](std::optional<RunningStep>& running) { running = RunningStep { call.tarvo.id, cancel }; });
    auto const outcome = run(call, cancel);
    with_running([](std::optional<RunningStep>& running) { running.reset(); });

    log("step {}: {} {}", call.id, outcome.ok ? "done" : "failed", outcome.summary);
    if (outcome.stopped)
        return client.finish(call.id, "cancelled", outcome.output, outcome.summary, STOPPED);
    return client.finish(call.id, outcome.ok ? "done" : "failed", outcome.output, outcome.summary, outcome.error);
}

}
