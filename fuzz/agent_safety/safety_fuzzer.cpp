// Any bytes, as a command, an address, typed text or the whole JSON
// arguments of a step, give a list of flags without a crash, and the lists
// keep their promises: one flag per message, a wide delete first, refusals
// alone, and only http or https URLs with a host out of normalise_url.
//
// The command rules and the wide-delete check search rewritten forms of their
// patterns; on the input as a command, and on a command built from the
// input's bytes as picks among the rules' own words, each rule must answer as
// the pattern first written does (wherever that one finishes within the
// engine's usual bounds). The "deletes files" rule and the wide-delete check
// accept rm after a path or a backslash besides: they must answer as the
// first pattern, or that form, does.

#include "agent/safety/card_number.h"
#include "agent/safety/local_host.h"
#include "agent/safety/normalise_url.h"
#include "agent/safety/rules.h"
#include "agent/safety/step_flags.h"
#include "agent/safety/wide_delete.h"
#include "base/utf8.h"
#include "original_rules.h"

#include <array>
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

// The command as the rules see it: valid UTF-8, continued lines joined, tabs
// as spaces.
std::string normalised(std::string_view input)
{
    std::string const text = tarvo::utf8::is_valid(input) ? std::string(input) : tarvo::utf8::decode_lossy(input);
    std::string joined;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
            joined.push_back(' ');
            ++i;
        } else {
            joined.push_back(text[i] == '\t' ? ' ' : text[i]);
        }
    }
    return joined;
}

[[noreturn]] void disagree(std::string const& what, bool now, std::string_view command)
{
    std::fprintf(stderr, "%s answers %s, as first written %s\n", what.c_str(), now ? "yes" : "no", now ? "no" : "yes");
    fail("a rewritten pattern disagrees with the original", command);
}

void compare_with_original_rules(std::string const& command)
{
    constexpr std::size_t DELETES_FILES = 19;
    auto const& rules = safety::command_rules();
    if (rules.size() != tarvo::fuzz::ORIGINAL_RULE_COUNT)
        fail("the number of rules changed", command);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        auto const now = rules[i].matches(command);
        if (now.is_error())
            fail("a rule gave up", command);
        auto original = tarvo::fuzz::original_rule_matches(i, command);
        if (!original)
            continue;
        if (i == DELETES_FILES)
            *original = *original || tarvo::fuzz::escaped_rm_call(command);
        if (now.value() != *original)
            disagree("rule " + std::to_string(i + 1), now.value(), command);
    }
    if (auto const original = tarvo::fuzz::original_wide_delete(command, true)) {
        if (bool const now = safety::wide_delete(command); now != *original)
            disagree("the wide-delete check", now, command);
    }
}

// Words of the rules and of the ways around them, and the characters their
// patterns turn on: the long s and the Kelvin sign fold to s and k.
constexpr std::array<std::string_view, 96> WORDS = { " ", " ", " ", "  ", "\t", "\n", "\\\n", ";", "&", "|", "&&", "(",
    ")", "{", "}", "`", "$(", ":", "<", ">", "/", "\\", "'", "\"", "~", "*", ".", "x", "a", "r", "R", "f", "ſ",
    "\u212a", "é", "\u00a0", "-", "--", "-r", "-rf", "-R", "-f", "--recursive", "rm", "/bin/", "./", "command", "sudo",
    "/usr", "$HOME", "${HOME}", "/Users", "dd", "of=/dev/", "mkfs", "format", "c:", "diskutil", "erase", "curl", "wget",
    "sh", "bash", "python3.1", "base64", "-d", "--decode", "powershell", "pwsh", ".exe", "-e", "-enc",
    "SQBFAFgAIAAoAE4A", "set-mppreference", "-disable", "netsh", "advfirewall", "set", "state", "off", "security",
    "find-generic-password", "dump-keychain", "-g", "-w", "chmod", "chown", "c:\\", "del", "rd", "/s", "/q",
    "host:", "--data-x", "-F", "-T" };

constexpr std::array<std::string_view, 16> MORE_WORDS = { "rsync", "git", "push", "--force", "reset", "--hard", "clean",
    "-fd", "npm", "install", "i", "--global", "brew", "env", ".env", "_history" };

// A command made of picks among the words above, one per byte of the input.
std::string built_command(std::string_view input)
{
    std::string command;
    for (unsigned char byte : input.substr(0, 256)) {
        std::size_t const pick = byte % (WORDS.size() + MORE_WORDS.size());
        command += pick < WORDS.size() ? WORDS[pick] : MORE_WORDS[pick - WORDS.size()];
    }
    return command;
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
    compare_with_original_rules(normalised(input));
    compare_with_original_rules(normalised(built_command(input)));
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
