// The sign-in window's navigation hook, the code channel and the device name.

#include "agent/signin/sign_in.h"

#include <gtest/gtest.h>

namespace tarvo::agent {
namespace {

    using namespace std::chrono_literals;

    config::Places places()
    {
        return config::Places::create("https://service.example/app/", "https://login.service.example/");
    }

    struct Decision {
        char const* url;
        bool allowed;
        std::optional<std::string> code;
    };

    TEST(SignInNavigation, LoadsOnlyWhatTheProgramsWindowsMayShowAndTakesACodeOnlyFromTheRedirect)
    {
        // Each address as a navigation of the window (allowed or not) and as
        // what its main frame went to (the code it hands over).
        Decision const cases[] = {
            { "https://service.example/api/mobile/auth/start/", true, std::nullopt },
            { "https://service.example:443/elsewhere?x#y", true, std::nullopt },
            { "https://service.example/api/mobile/auth/start/?code=not-the-redirect", true, std::nullopt },
            { "https://login.service.example/oauth/authorize?client=1", true, std::nullopt },
            { "about:blank", true, std::nullopt },
            { "data:text/html,hello", true, std::nullopt },
            { "http://service.example/", false, std::nullopt },
            { "https://accounts.identity.example/signin", false, std::nullopt },
            { "mailto:help@service.example", false, std::nullopt },
            { "file:///etc/passwd", false, std::nullopt },
            { "tarvoai://auth?code=abc123", false, "abc123" },
            { "TARVOAI://auth?code=upper", false, "upper" },
            { "tarvoai://auth?state=1&code=a%20b+c&code=second", false, "a b c" },
            { "tarvoai://auth?code=", false, "" },
            { "tarvoai://auth?state=only", false, std::nullopt },
            { "tarvoai://auth", false, std::nullopt },
            { "tarvoai://other?code=not-this-host", false, std::nullopt },
            { "tarvoai:auth?code=no-host", false, std::nullopt },
            { "not a url", false, std::nullopt },
        };
        auto const navigation = navigation_handler(places());
        for (auto const& decision : cases) {
            SCOPED_TRACE(decision.url);
            EXPECT_EQ(navigation(platform::Navigation { .url = decision.url, .user_gesture = true }), decision.allowed);

            auto [channel, sender] = CodeChannel::create();
            redirect_handler(std::move(sender))(decision.url);
            auto const received = channel->receive(0ms);
            if (decision.code) {
                ASSERT_EQ(received.kind, CodeChannel::Received::Kind::Code);
                EXPECT_EQ(received.code, *decision.code);
            } else {
                EXPECT_EQ(received.kind, CodeChannel::Received::Kind::Closed);
            }
        }
    }

    TEST(SignInNavigation, TheWindowCatchesTheRedirectsSchemeAndOnlyItsRedirectHookHoldsTheChannel)
    {
        auto [channel, sender] = CodeChannel::create();
        auto settings = sign_in_window_settings(
            "https://service.example/api/mobile/auth/start/", navigation_handler(places()), redirect_handler(sender));
        EXPECT_EQ(settings.caught_scheme, "tarvoai");
        sender.reset();
        settings.on_navigation = nullptr;
        EXPECT_EQ(channel->receive(0ms).kind, CodeChannel::Received::Kind::Timeout);
        settings.on_caught = nullptr;
        EXPECT_EQ(channel->receive(0ms).kind, CodeChannel::Received::Kind::Closed);
    }

    TEST(SignInNavigation, TheChannelClosesWithTheHookButKeepsACodeSentBefore)
    {
        auto [channel, sender] = CodeChannel::create();
        auto hook = redirect_handler(std::move(sender));
        EXPECT_EQ(channel->receive(10ms).kind, CodeChannel::Received::Kind::Timeout);
        hook("tarvoai://auth?code=last");
        hook = nullptr;
        auto const received = channel->receive(0ms);
        EXPECT_EQ(received.kind, CodeChannel::Received::Kind::Code);
        EXPECT_EQ(received.code, "last");
        EXPECT_EQ(channel->receive(10s).kind, CodeChannel::Received::Kind::Closed);
    }

    TEST(DeviceName, IsTheProductWithTheComputersNameWhenThereIsOne)
    {
        struct Case {
            std::optional<std::string_view> name;
            char const* device;
        } const cases[] = {
            { std::nullopt, "Tarvo AI for Linux" },
            { "", "Tarvo AI for Linux" },
            { " \t\n\u00a0", "Tarvo AI for Linux" },
            { "  workbench \n", "Tarvo AI for Linux (workbench)" },
            { "Ana’s Laptop", "Tarvo AI for Linux (Ana’s Laptop)" },
            { "bad\xff"
              "byte",
                "Tarvo AI for Linux (bad\uFFFDbyte)" },
        };
        for (auto const& c : cases)
            EXPECT_EQ(device_name_of(c.name), c.device) << (c.name ? *c.name : "(none)");
    }

    TEST(DeviceName, TheComputersNameIsThePrettyHostNameElseTheHostName)
    {
        struct Case {
            std::optional<std::string_view> machine_info;
            std::optional<std::string_view> host;
            std::optional<std::string> name;
        } const cases[] = {
            { "PRETTY_HOSTNAME=\"Ana's \\\"Laptop\\\"\"\nICON_NAME=computer\n", "ana-pc", "Ana's \"Laptop\"" },
            { "PRETTY_HOSTNAME='Quoted Box'\n", "box", "Quoted Box" },
            { "PRETTY_HOSTNAME=plain\n", "box", "plain" },
            { "# PRETTY_HOSTNAME=commented\nCHASSIS=laptop\n", "box", "box" },
            { "PRETTY_HOSTNAME=\n", "box", "box" },
            { "PRETTY_HOSTNAME=\"  \"\n", "box", "box" },
            { std::nullopt, "box", "box" },
            { std::nullopt, std::nullopt, std::nullopt },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.machine_info ? *c.machine_info : "(no machine-info)");
            EXPECT_EQ(computer_name_of(c.machine_info, c.host), c.name);
        }
    }

}
}
