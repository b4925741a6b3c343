#include "config/permissions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvo::config {
namespace {

    using ::testing::ElementsAre;
    using ::testing::HasSubstr;
    using ::testing::IsEmpty;

    ResolvedGrant resolved(CommandGrant const& grant)
    {
        auto result = resolve_grant(grant, program_permissions());
        EXPECT_TRUE(result.is_ok()) << (result.is_ok() ? "" : result.error().message);
        return result.release_value();
    }

    // The grant that set-up adds for the main window.
    CommandGrant page_grant(std::string pattern = "https://app.example/*")
    {
        return { .identifier = "tarvo-ai-page",
            .description = "",
            .windows = { "main" },
            .built_in_pages = true,
            .remote_urls = { std::move(pattern) },
            .permissions = { ALLOW_PAGE_COMMANDS } };
    }

    TEST(ProgramPermissions, TwentyEightInTheirOrder)
    {
        std::vector<std::string> names;
        for (auto const& permission : program_permissions())
            names.push_back(permission.identifier);
        EXPECT_THAT(names,
            ElementsAre("allow-agent-state", "deny-agent-state", "allow-agent-set-mode", "deny-agent-set-mode",
                "allow-agent-set-default", "deny-agent-set-default", "allow-agent-prepare", "deny-agent-prepare",
                "allow-agent-relay", "deny-agent-relay", "allow-agent-sync", "deny-agent-sync", "allow-agent-stop",
                "deny-agent-stop", "allow-code-dir", "deny-code-dir", "allow-code-set-dir", "deny-code-set-dir",
                "allow-code-pick-dir", "deny-code-pick-dir", "allow-check-for-updates", "deny-check-for-updates",
                "allow-approval-current", "deny-approval-current", "allow-approval-decide", "deny-approval-decide",
                "allow-page-commands", "allow-approval-commands"));
    }

    TEST(ProgramPermissions, EachSinglePermissionCoversItsCommandOnly)
    {
        auto permissions = program_permissions();
        for (std::size_t i = 0; i < PAGE_COMMANDS.size(); ++i) {
            std::string const command(PAGE_COMMANDS[i]);
            EXPECT_THAT(permissions[2 * i].allow, ElementsAre(command));
            EXPECT_THAT(permissions[2 * i].deny, IsEmpty());
            EXPECT_THAT(permissions[2 * i + 1].allow, IsEmpty());
            EXPECT_THAT(permissions[2 * i + 1].deny, ElementsAre(command));
        }
        EXPECT_THAT(permissions[26].allow,
            ElementsAre("agent_state", "agent_set_mode", "agent_set_default", "agent_prepare", "agent_relay",
                "agent_sync", "agent_stop", "code_dir", "code_set_dir", "code_pick_dir", "check_for_updates"));
        EXPECT_THAT(permissions[27].allow, ElementsAre("approval_current", "approval_decide"));
    }

    TEST(ResolveGrant, TheApprovalGrantAllowsTheTwoApprovalCommands)
    {
        auto grant = resolved(approval_grant());
        EXPECT_EQ(grant.identifier, "approval");
        EXPECT_THAT(grant.windows, ElementsAre("approval"));
        EXPECT_TRUE(grant.built_in_pages);
        EXPECT_THAT(grant.remote_urls, IsEmpty());
        EXPECT_THAT(grant.allowed_commands, ElementsAre("approval_current", "approval_decide"));
        EXPECT_THAT(grant.denied_commands, IsEmpty());
    }

    TEST(ResolveGrant, RefusesAnUnknownPermissionByName)
    {
        auto grant = page_grant();
        grant.permissions = { ALLOW_PAGE_COMMANDS, "allow-everything" };
        auto result = resolve_grant(grant, program_permissions());
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message,
            "The command grant \"tarvo-ai-page\" names the permission \"allow-everything\", which Tarvo AI does not "
            "have.");
    }

    TEST(ResolveGrant, RefusesAPatternThatIsNotAnOriginFollowedByStar)
    {
        for (char const* pattern : { "https://app.example/app/*", "https://app.example/", "app.example/*",
                 "file:///tmp/*", "https://user@app.example/*", "https://app.example/*?q", "" }) {
            auto result = resolve_grant(page_grant(pattern), program_permissions());
            ASSERT_TRUE(result.is_error()) << pattern;
            EXPECT_THAT(result.error().message, HasSubstr(std::string("\"") + pattern + "\"")) << pattern;
        }
    }

    TEST(CommandAccess, WindowPageAndCommandMustAllBeCovered)
    {
        CommandAccess access({ resolved(approval_grant()), resolved(page_grant()) });
        struct Case {
            char const* window;
            char const* page;
            char const* command;
            bool allowed;
        };
        for (auto const& [window, page, command, allowed] : std::initializer_list<Case> {
                 { "approval", "tarvo://localhost/approval.html", "approval_current", true },
                 { "approval", "tarvo://localhost/approval", "approval_decide", true },
                 { "approval", "tarvo://localhost/approval.html", "agent_state", false },
                 { "approval", "https://app.example/", "approval_current", false },
                 { "main", "tarvo://localhost/index.html", "approval_current", false },
                 { "main", "https://app.example/", "approval_decide", false },
                 { "main", "tarvo://localhost/", "agent_state", true },
                 { "main", "https://app.example/chat?x=1#y", "code_pick_dir", true },
                 { "main", "https://APP.example:443/", "check_for_updates", true },
                 { "main", "http://app.example/", "agent_state", false },
                 { "main", "https://app.example:8443/", "agent_state", false },
                 { "main", "https://evil.example/", "agent_state", false },
                 { "main", "https://app.example.evil.example/", "agent_state", false },
                 { "main", "tarvo://elsewhere/", "agent_state", false },
                 { "main", "about:blank", "agent_state", false },
                 { "main", "not a url", "agent_state", false },
                 { "main", "tarvo://localhost/", "agent_restart", false },
                 { "Main", "tarvo://localhost/", "agent_state", false },
                 { "agent-browser", "https://app.example/", "agent_state", false },
                 { "sign-in", "https://app.example/", "agent_relay", false },
             }) {
            EXPECT_EQ(access.allows(window, page, command), allowed) << window << " " << page << " " << command;
        }
    }

    TEST(CommandAccess, PageCommandsOpenOnlyOnceTheGrantIsAdded)
    {
        CommandAccess access({ resolved(approval_grant()) });
        EXPECT_FALSE(access.allows("main", "tarvo://localhost/", "agent_state"));
        EXPECT_FALSE(access.allows("main", "http://localhost:8000/app/", "agent_state"));
        access.add(resolved(page_grant("http://localhost:8000/*")));
        EXPECT_TRUE(access.allows("main", "tarvo://localhost/", "agent_state"));
        EXPECT_TRUE(access.allows("main", "http://localhost:8000/app/", "agent_state"));
        EXPECT_FALSE(access.allows("main", "http://localhost:8001/app/", "agent_state"));
        EXPECT_FALSE(access.allows("main", "http://127.0.0.1:8000/", "agent_state"));
    }

    TEST(CommandAccess, AHomeOnItsSchemesDefaultPortMatchesWithOrWithoutThePortWritten)
    {
        CommandAccess access({ resolved(page_grant("http://127.0.0.1/*")) });
        EXPECT_TRUE(access.allows("main", "http://127.0.0.1/", "agent_state"));
        EXPECT_TRUE(access.allows("main", "http://127.0.0.1:80/app", "agent_state"));
        EXPECT_FALSE(access.allows("main", "http://127.0.0.1:8080/", "agent_state"));
        EXPECT_FALSE(access.allows("main", "https://127.0.0.1/", "agent_state"));
    }

    TEST(CommandAccess, ADenyOfACoveringGrantWins)
    {
        CommandAccess access({ resolved(page_grant()) });
        auto deny = page_grant();
        deny.identifier = "no-stop";
        deny.permissions = { "deny-agent-stop" };
        access.add(resolved(deny));
        auto elsewhere = deny;
        elsewhere.identifier = "no-state-elsewhere";
        elsewhere.windows = { "approval" };
        elsewhere.permissions = { "deny-agent-state" };
        access.add(resolved(elsewhere));

        EXPECT_FALSE(access.allows("main", "https://app.example/", "agent_stop"));
        EXPECT_FALSE(access.allows("main", "tarvo://localhost/", "agent_stop"));
        EXPECT_TRUE(access.allows("main", "https://app.example/", "agent_sync"));
        EXPECT_TRUE(access.allows("main", "https://app.example/", "agent_state"));
    }

    TEST(CommandAccess, ARemoteOnlyGrantLeavesBuiltInPagesOut)
    {
        auto grant = page_grant();
        grant.built_in_pages = false;
        CommandAccess access({ resolved(grant) });
        EXPECT_FALSE(access.allows("main", "tarvo://localhost/", "agent_state"));
        EXPECT_TRUE(access.allows("main", "https://app.example/", "agent_state"));
    }

}
}
