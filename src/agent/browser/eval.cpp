// One script run in the browser window, from the worker thread: the window
// shell evaluates it on the main thread and hands the answer back through a
// task, which the worker waits on with a time-out. The main thread never
// waits; an answer that comes after the time-out finds nobody and is dropped.

#include "agent/browser/browser.h"
#include "agent/browser/page_scripts.h"
#include "base/json_depth.h"
#include "base/runtime/task.h"
#include "platform/shell.h"

#include <fmt/format.h>

namespace tarvo::agent::browser {

namespace {

    // What the window shell delivered: the script's value as JSON, or why it
    // could not run the script.
    struct Delivery {
        std::optional<std::string> refusal;
        Json value;
    };

}

Result<Json> eval(platform::Window& window, std::string_view script, Duration timeout)
{
    runtime::Promise<Delivery> channel;
    auto const answer = channel.task();
    window.evaluate_script(wrap_script(script), [channel](Result<Json> result) {
        // A late answer changes nothing: the task has already been given up.
        if (result.is_error())
            (void)channel.finish(Delivery { result.error().message, nullptr });
        else
            (void)channel.finish(Delivery { std::nullopt, result.release_value() });
    });

    auto const delivered = answer.wait_for(timeout);
    // Nothing in time, or the shell dropped the callback without an answer.
    if (!delivered || delivered->is_error())
        return Error("The page didn't answer in time.");
    auto const& delivery = delivered->value();
    if (delivery.refusal)
        return Error(fmt::format("The browser window couldn't run the step: {}", *delivery.refusal));
    // The wrapper always makes a JSON text; anything else means no document
    // ran it yet.
    if (!delivery.value.is_string())
        return Error("The page is still loading.");
    auto const& text = delivery.value.get_ref<std::string const&>();
    // The page may have replaced JSON.stringify: its answer is outside JSON.
    auto value = json_nests_deeper_than(text) ? Json(Json::value_t::discarded) : Json::parse(text, nullptr, false);
    if (value.is_discarded())
        return Error("The page gave an answer that couldn't be read.");
    if (value.is_object()) {
        auto const thrown = value.find("__error");
        if (thrown != value.end() && thrown->is_string())
            return Error(fmt::format("The page raised an error: {}", thrown->get_ref<std::string const&>()));
    }
    return value;
}

}
