// One script run in the browser window, from the worker thread: the window
// shell evaluates it on the main thread and hands the answer back through a
// task, which the worker waits on with a time-out. The main thread never
// waits; an answer that comes after the time-out finds nobody and is dropped.

#include "agent/browser/browser.h"
#include "agent/browser/page_scripts.h"
#include "base/json_depth.h"
#include "base/log.h"
#include "base/runtime/task.h"
#include "platform/shell.h"

#include <fmt/format.h>

namespace tarvo::agent::browser {

namespace {

    // What the window shell delivered: the script's value as JSON, or why it
    // could not run the script. The task hands out copies of what it holds,
    // so it holds this behind a shared pointer and the answer is never copied.
    struct Delivery {
        std::optional<std::string> refusal;
        Json value;
    };
    using Shared = std::shared_ptr<Delivery const>;

}

Result<Json> eval(platform::Window& window, std::string_view script, Duration timeout)
{
    runtime::Promise<Shared> channel;
    auto const answer = channel.task();
    window.evaluate_script(wrap_script(script), SCRIPT_WORLD, [channel](Result<Json> result) {
        auto delivery = std::make_shared<Delivery>();
        if (result.is_error())
            delivery->refusal = result.error().message;
        else
            delivery->value = result.release_value();
        // A late answer changes nothing: the task has already been given up.
        (void)channel.finish(Shared(std::move(delivery)));
    });

    auto const delivered = answer.wait_for(timeout);
    // Nothing in time, or the shell dropped the callback without an answer.
    if (!delivered || delivered->is_error())
        return Error(NO_ANSWER);
    auto const& delivery = *delivered->value();
    if (delivery.refusal)
        return Error(fmt::format("The browser window couldn't run the step: {}", *delivery.refusal));
    // The wrapper always makes a JSON text; anything else means no document
    // ran it yet.
    if (!delivery.value.is_string())
        return Error("The page is still loading.");
    auto const& text = delivery.value.get_ref<std::string const&>();
    // The answer's strings come from the page, which can make them as long
    // as it likes; its nesting is bounded before it becomes a value.
    if (text.size() > ANSWER_LIMIT)
        return Error(fmt::format("The page gave an answer larger than {} MiB.", ANSWER_LIMIT >> 20));
    if (json_nests_deeper_than(text))
        return Error(fmt::format("The page gave an answer nested deeper than {} levels.", JSON_DEPTH_LIMIT));
    auto value = Json::parse(text, nullptr, false);
    if (value.is_discarded())
        return Error("The page gave an answer that couldn't be read.");
    if (value.is_object()) {
        auto const thrown = value.find("__error");
        if (thrown != value.end() && thrown->is_string())
            return Error(fmt::format("The page raised an error: {}", thrown->get_ref<std::string const&>()));
    }
    return value;
}

bool end_if_stuck(platform::Window& window, bool ask)
{
    bool answers = !window.page_state().unresponsive;
    if (answers && ask) {
        runtime::Promise<bool> verdict;
        auto const given = verdict.task();
        window.ask_web_process([verdict](bool process_answers) { (void)verdict.finish(process_answers); });
        // A verdict that does not come leaves the process be.
        auto const heard = given.wait_for(platform::WEB_PROCESS_VERDICT + std::chrono::seconds(1));
        answers = !heard || heard->is_error() || heard->value();
    }
    if (answers)
        return false;
    // It would keep a core busy and leave every later step waiting behind
    // its script.
    tarvo::log("the browser's page does not answer; its web process is ended");
    (void)window.end_web_process();
    return true;
}

}
