#include "agent/shell/report.h"

#include "agent/shell/shell.h"
#include "base/utf8.h"

#include <fmt/format.h>
#include <utility>

namespace tarvo::agent::shell {

namespace {

    // The first line of the report and the summary.
    std::pair<std::string, std::string> describe_end(EndReason reason, Ending ending, std::chrono::seconds timeout)
    {
        switch (reason) {
        case EndReason::TimedOut:
            return { fmt::format("Stopped after {} seconds: it ran past its timeout.", timeout.count()),
                fmt::format("Timed out after {} s", timeout.count()) };
        case EndReason::Stopped:
            return { "Stopped by the person before it finished.", "Stopped" };
        case EndReason::ByItself:
            break;
        }
        if (ending.by_signal)
            return { "Ended by a signal", "Ended by a signal" };
        return { fmt::format("Exit code: {}", ending.exit_code), fmt::format("Exit code {}", ending.exit_code) };
    }

    std::string stream_text(std::string_view bytes)
    {
        auto const text = utf8::decode_lossy(bytes);
        return shorten(utf8::trim_end(text));
    }

}

Outcome report(EndReason reason, Ending ending, std::chrono::seconds timeout, std::string_view output_bytes,
    std::string_view errors_bytes, bool stopped)
{
    auto [output, summary] = describe_end(reason, ending, timeout);
    auto const output_text = stream_text(output_bytes);
    auto const errors_text = stream_text(errors_bytes);
    if (!output_text.empty())
        output += "\n--- output ---\n" + output_text;
    if (output_text.empty() && errors_text.empty())
        output += "\n(no output)";
    if (!errors_text.empty())
        output += "\n--- errors ---\n" + errors_text;
    return Outcome::success(std::move(output), std::move(summary), stopped);
}

}
