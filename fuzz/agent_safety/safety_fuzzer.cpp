// Any bytes, as a command, an address, typed text or the whole JSON
// arguments of a step, give a list of flags without a crash, and the lists
// keep their promises: one flag per message, a wide delete first, refusals
// alone, and only http or https URLs with a host out of normalise_url.

#include "agent/safety/card_number.h"
#include "agent/safety/local_host.h"
#include "agent/safety/normalise_url.h"
#include "agent/safety/step_flags.h"
#include "agent/safety/wide_delete.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace tarvo::agent;

[[noreturn]] void fail(char const* what, std::string_view input)
{
    std::fprintf(stderr, "%s\ninput: %.*s\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

void check_command(std::string const& command)
{
    auto const flags = safety::step_flags("run_command", { { "command", command } }, Mode::Auto, std::nullopt);
    std::set<std::string> messages;
    for (auto const& flag : flags) {
        if (flag.text.empty())
            fail("a flag without text", command);
        if (!messages.insert(flag.text).second)
            fail("a message given twice", command);
    }
    bool const wide = !flags.empty() && flags.front().text == "deletes a whole home, system or top-level folder";
    if (wide != messages.contains("deletes a whole home, system or top-level folder"))
        fail("the wide delete is not the first flag", command);
}

void check_address(std::string const& address)
{
    if (auto url = safety::normalise_url(address); url.is_ok()) {
        auto const& scheme = url.value().scheme();
        if ((scheme != "http" && scheme != "https") || url.value().host().value_or("").empty())
            fail("normalise_url let through an address that is not a web page", address);
        (void)safety::is_local_host(*url.value().host());
    }
    auto const flags = safety::step_flags("browser_open", { { "url", address } }, Mode::Auto, std::nullopt);
    if (!flags.empty() && flags.front().level == Flag::Level::danger && flags.size() != 1)
        fail("a refusal came with other flags", address);
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const input(reinterpret_cast<char const*>(data), size);

    check_command(input);
    (void)safety::wide_delete(input);
    check_address(input);
    (void)safety::is_local_host(input);
    (void)safety::looks_like_card_number(input);

    ElementInfo const password { input, true };
    for (auto mode : { Mode::Auto, Mode::Manual })
        (void)safety::step_flags("browser_type", { { "text", input } }, mode, password);

    // The input as a step's whole arguments, whatever JSON it holds.
    auto const arguments = nlohmann::json::parse(input, nullptr, false);
    for (auto const* name : { "run_command", "browser_open", "browser_type", "browser_click" })
        (void)safety::step_flags(name, arguments, Mode::Auto, password);
    return 0;
}
