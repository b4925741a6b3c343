// The step pipeline: the one place where the agent decides whether a step
// may run. Every call ends in exactly one result report, or in an error
// returned without one (the claim, a signed-out review or the running mark
// failed), or in nothing when the step ended elsewhere while it waited or
// the program quit before it was claimed. A step that the program's end
// reported in its stead is not reported again.

#include "agent/agent.h"
#include "agent/pipeline/step_judgement.h"
#include "agent/safety/step_flags.h"
#include "base/log.h"

#include <algorithm>

namespace tarvo::agent {

namespace {

    using api::ApiError;
    using approval::ApprovalOutcome;

    // The step is in hand from before its claim until the worker is done with it, however the step ends: the quit
    // finds it in the report slot, a stop in the state.
    class InHand {
    public:
        InHand(Agent& agent, ReportSlot& slot, api::Call const& call)
            : m_agent(agent)
            , m_slot(slot)
            , m_id(call.id)
        {
            m_agent.with_state([&](State& state) { state.in_hand = StepInHand { call.id, call.tarvo.id }; });
            m_slot.take(m_id);
        }
        ~InHand()
        {
            m_slot.release(m_id);
            m_agent.with_state([&](State& state) {
                if (state.in_hand && state.in_hand->id == m_id)
                    state.in_hand.reset();
            });
        }
        InHand(InHand const&) = delete;
        InHand& operator=(InHand const&) = delete;

    private:
        Agent& m_agent;
        ReportSlot& m_slot;
        std::string const& m_id;
    };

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
    // A step of a stopped tarvo, one that a stop reached while in hand, or one in hand as the program quits, ends as
    // a stop ends it.
    auto const is_stopped = [&] {
        return ending() || with_state([&](State const& state) { return state.is_stopped(call.id, call.tarvo.id); });
    };
    // The one result report, unless the program's end has sent it already.
    auto const finish = [&](std::string_view status, std::string_view output, std::string_view summary,
                            std::string_view error) -> Result<void, ApiError> {
        if (!m_report.begin_report(call.id))
            return {};
        return send_report(client, call.id, ReportText { status, output, summary, error });
    };
    auto const report = [&](std::string_view status, std::string_view error) { return finish(status, "", "", error); };

    // In hand before the claim is sent, so that a quit that comes while the claim is on its way knows of the step;
    // a report is owed only once the claim has succeeded.
    InHand const in_hand(*this, m_report, call);
    // Once the program quits, a step not yet claimed stays with the service for the next run.
    if (ending())
        return {};
    if (auto claimed = client.claim(call.id); claimed.is_error())
        return claimed.release_error();
    m_report.claimed(call.id);

    if (is_stopped())
        return report("cancelled", STOPPED);
    if (mode == Mode::Chat)
        return report("cancelled", "This Tarvo is in Chat mode on this computer, so Tarvo AI can't take steps here.");

    // What the agent browser says about the element a click or typing step
    // targets, before anyone judges the step: the element that the step will
    // act on, its number read as the browser reads it. None when the page did
    // not answer in time; the typing script then still refuses a password
    // field.
    auto const ref = pipeline::element_ref(call);
    auto const element = ref ? m_browser.describe(*ref) : std::nullopt;
    auto const flags = safety::step_flags(call.name, call.arguments, mode_of_call, element);
    // Read once: the folder that the approval shows is the one the step runs in, though the page may set another
    // while the person decides.
    auto const project = code_folder(call.tarvo.id);

    if (mode_of_call == Mode::Auto) {
        auto const danger = std::find_if(
            flags.begin(), flags.end(), [](Flag const& flag) { return flag.level == Flag::Level::danger; });
        if (danger != flags.end())
            return report("blocked", fmt::format("Tarvo AI's built-in checks stopped it: it {}.", danger->text));
        auto verdict = client.review(call.id, pipeline::review_notes(flags, element));
        if (verdict.is_error()) {
            if (verdict.error().is<ApiError::SignedOut>())
                return verdict.release_error();
            return report("blocked",
                fmt::format("The safety review couldn't be reached, so this step was not run ({}).",
                    verdict.error().display()));
        }
        if (verdict.value().decision != "allow")
            return report("blocked", verdict.value().reason);
        log("step {}: allowed by the safety review: {}", call.id, verdict.value().reason);
    }

    // Typing into a password field needs the person's own yes to it, given with the warning in view.
    browser::Consent consent;
    if (mode == Mode::Manual) {
        auto request = pipeline::approval_request(call, flags, element, project);
        // Nobody is asked about a step that a stop reached while it was judged.
        switch (m_approvals.ask(
            m_app, std::move(request), [&] { return still_waiting(client, call.id); }, is_stopped)) {
        case ApprovalOutcome::Approve:
            consent.password_field = call.name == "browser_type" && element && element->is_password;
            break;
        case ApprovalOutcome::Deny:
            return report("denied", "You declined this step.");
        case ApprovalOutcome::Stop:
            // The person's Stop in the approval window stops the tarvo. A stop from elsewhere, which has marked this
            // step already, answers Stop too, and stopping again here could undo a link that came since; quitting
            // answers Stop as well, but stops no tarvo.
            if (!is_stopped())
                stop(call.tarvo.id);
            return report("cancelled", STOPPED);
        case ApprovalOutcome::TimedOut:
            return report("denied", "No one approved this step in time.");
        case ApprovalOutcome::Gone:
            log("step {}: ended elsewhere while waiting for approval", call.id);
            return {};
        }
    }

    // A stop may have come while the step was reviewed or approved.
    if (is_stopped())
        return report("cancelled", STOPPED);
    if (auto marked = client.running(call.id); marked.is_error())
        return marked.release_error();

    // A stop or a shut-down marks first and then looks at the slot under its lock. Deciding here under the same lock,
    // a stop that looked before the slot was filled, as during the running mark, is seen in the step's own mark,
    // which a link of the tarvo meanwhile leaves; one that looks later finds the slot and sets the flag.
    auto const cancel = with_running([&](std::optional<RunningStep>& running) {
        auto const flag = std::make_shared<std::atomic<bool>>(is_stopped());
        running = RunningStep { call.tarvo.id, flag };
        return flag;
    });
    auto const outcome = run(call, project, cancel, consent);
    with_running([](std::optional<RunningStep>& running) { running.reset(); });

    log("step {}: {} {}", call.id, outcome.ok ? "done" : "failed", outcome.summary);
    if (outcome.stopped)
        return finish("cancelled", outcome.output, outcome.summary, STOPPED);
    return finish(outcome.ok ? "done" : "failed", outcome.output, outcome.summary, outcome.error);
}

}
