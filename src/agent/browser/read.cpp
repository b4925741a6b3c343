// Reading the page in the browser window into a step's output and summary,
// and describing one of its elements for the step pipeline.

#include "agent/browser/browser.h"
#include "agent/browser/one_line.h"
#include "agent/browser/page_scripts.h"
#include "base/utf8.h"
#include "platform/shell.h"

#include <fmt/format.h>
#include <thread>

namespace tarvo::agent::browser {

namespace {

    std::string text_of(Json const& answer, char const* key)
    {
        if (!answer.is_object())
            return {};
        auto const value = answer.find(key);
        return value != answer.end() && value->is_string() ? value->get<std::string>() : std::string();
    }

    // The page's name in the summary: its title, else its host without any
    // leading "www.".
    std::string short_name(std::string const& title, std::string const& address)
    {
        if (!title.empty())
            return title.substr(0, utf8::offset_of_scalar(title, 80));
        auto const parsed = url::parse(address);
        if (parsed.is_error() || !parsed.value().host())
            return {};
        std::string_view host = *parsed.value().host();
        while (host.starts_with("www."))
            host.remove_prefix(4);
        return std::string(host);
    }

}

std::string window_title(std::string_view page_title)
{
    if (page_title.empty())
        return WINDOW_TITLE;
    return fmt::format("{} \u2014 {}", page_title, WINDOW_TITLE);
}

Outcome Browser::read(platform::Window& window, std::string_view action)
{
    auto const script = read_script();
    std::optional<Json> answer;
    std::string failure;
    bool asked = false;
    for (int attempt = 0; attempt < m_timing.read_tries && !answer; ++attempt) {
        auto result = eval(window, script, m_timing.read_script);
        if (result.is_ok()) {
            answer = result.release_value();
            break;
        }
        failure = result.error().message;
        // The process is asked once: the tries after it only look at what
        // the engine found, so that they add no wait of their own.
        if (failure == NO_ANSWER && end_if_stuck(window, !std::exchange(asked, true)))
            break;
        std::this_thread::sleep_for(m_timing.read_pause);
    }
    if (!answer)
        return Outcome::failure(fmt::format("The page couldn't be read: {}", failure));

    // The page writes its title and, in part, its address: neither may
    // start a line of the output. The page scripts keep the text's lines.
    auto const whole_title = one_line(text_of(*answer, "title"));
    auto const title = std::string(utf8::trim(whole_title));
    auto const address = one_line(text_of(*answer, "url"));
    auto const text = text_of(*answer, "text");
    (void)window.set_title(window_title(title));

    auto output = fmt::format("Page: {}\nAddress: {}\n\n{}", title, address, text);
    auto const name = short_name(title, address);
    std::string summary(action);
    if (!summary.empty() && !name.empty())
        summary += " \u00b7 ";
    summary += name;
    return Outcome::success(std::move(output), std::move(summary));
}

std::optional<ElementInfo> Browser::describe(std::int64_t element)
{
    auto const window = m_app.window(WINDOW_LABEL);
    if (!window)
        return std::nullopt;
    auto const answer = eval(*window, describe_script(element), m_timing.describe_script);
    if (answer.is_error() || !answer.value().is_object())
        return std::nullopt;
    auto const& value = answer.value();
    auto const found = value.find("found");
    if (found == value.end() || !found->is_boolean() || !found->get<bool>())
        return std::nullopt;
    auto const password = value.find("password");
    // The description goes on one line of the approval and of the review.
    return ElementInfo {
        .description = one_line(text_of(value, "line")),
        .is_password = password != value.end() && password->is_boolean() && password->get<bool>(),
    };
}

}
