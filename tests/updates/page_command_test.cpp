#include "app/commands/command_table.h"
#include "updates/signing_key.h"
#include "updates/unruly_answers.h"
#include "updates/update_service.h"
#include "updates/updates.h"

#include "support/fake_shell.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <future>
#include <gtest/gtest.h>

namespace tarvo::updates {
namespace {

    using testing::FakeApplication;
    using testing::UpdateService;

    // The web app's check_for_updates through the program's dispatcher: it
    // answers null once the check's own work is done, whatever the check found.
    TEST(CheckForUpdatesCommand, AnswersNullAfterTheCheck)
    {
        testing::TrustStandIns trust;
        testing::SigningKey key;
        UpdateService service;
        setenv("TARVO_UPDATES_URL", service.base().c_str(), 1);
        testing::TempDir data;
        FakeApplication application(data.path());
        auto& context = application.edit_context();
        context.identity.product_name = "Tarvo AI";
        context.identity.version = "0.1.0-build.11";
        context.updates.public_key = key.public_key();
        auto updates = std::make_shared<Updates>();
        application.manage(updates);

        // Each call waits up to 60 seconds for the respond callback through a shared promise, then
        // turns the answer into text: the JSON dump on success, "error: " and the message
        // otherwise.
        auto call = [&] {
            auto answer = std::make_shared<std::promise<Result<platform::AnswerJson, std::string>>>();
            platform::CommandCall command {
                .command = "check_for_updates",
                .arguments = platform::Json::object(),
                .window_label = "main",
                .page_url = "tarvo://localhost/index.html",
                .respond
                = [answer](Result<platform::AnswerJson, std::string> result) { answer->set_value(std::move(result)); },
            };
            EXPECT_TRUE(app::dispatch_command(application, command));
            auto future = answer->get_future();
            EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            auto result = future.get();
            return result.is_ok() ? result.value().dump() : "error: " + result.error();
        };

        struct Case {
            char const* name;
            int status;
            int checks;
            size_t dialogs;
        };
        // The counts are running totals: the 404 case adds a second check and a second dialog to
        // the first case's one of each.
        for (auto const& [name, status, checks, dialogs] : std::vector<Case> {
                 { "no update", 204, 1, 1 },
                 { "a failed check", 404, 2, 2 },
             }) {
            service.answer(status);
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(call(), "null") << name;
            (void)::testing::internal::GetCapturedStderr();
            // The request and the dialog happened before the answer.
            EXPECT_EQ(service.checks(), checks) << name;
            EXPECT_EQ(application.dialogs().size(), dialogs) << name;
        }
        // A check that stalls ends at its deadline, and the next one runs.
        updates->limits.check.overall = std::chrono::seconds(2);
        testing::HttpsStandIn stalling;
        stalling.server().Get(
            ".*", [](httplib::Request const&, httplib::Response& response) { testing::trickle(response); });
        stalling.start();
        setenv("TARVO_UPDATES_URL", stalling.base().c_str(), 1);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(call(), "null");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[updates] The update service's answer did not arrive within 2 seconds.\n");
        EXPECT_EQ(application.dialogs().size(), 3u);
        setenv("TARVO_UPDATES_URL", service.base().c_str(), 1);
        service.answer(204);
        EXPECT_EQ(call(), "null");
        EXPECT_EQ(service.checks(), 3);
        ASSERT_EQ(application.dialogs().size(), 4u);
        EXPECT_EQ(application.dialogs().back().title, "You're up to date");

        // Skipped because another check runs: null all the same, and nothing asked.
        updates->busy = true;
        EXPECT_EQ(call(), "null");
        EXPECT_EQ(service.checks(), 3);
        EXPECT_EQ(application.dialogs().size(), 4u);
        unsetenv("TARVO_UPDATES_URL");
    }

}
}
