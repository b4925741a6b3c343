#include "agent/api/exchange_code.h"
#include "agent/api/stand_in.h"

#include <functional>
#include <optional>

namespace tarvo::agent::api::testing {
namespace {

    using Json = nlohmann::json;

    Json step(std::string id, std::string status)
    {
        return { { "id", std::move(id) }, { "tarvo", { { "id", 12 }, { "title", "Tidy the repo" } } },
            { "name", "run_command" }, { "arguments", { { "command", "ls -la" } } }, { "mode", "auto" },
            { "status", std::move(status) } };
    }

    class Wire : public StandIn {
    protected:
        void SetUp() override
        {
            StandIn::SetUp();
            service.devices().put_step(step("c-1", "pending"));
        }
    };

    struct WireCase {
        char const* what;
        std::function<bool(Client&)> send;
        char const* method;
        char const* path;
        std::optional<char const*> body;
    };

    TEST_F(Wire, EveryRequestHasItsExactForm)
    {
        std::vector<WireCase> const cases = {
            { "hello", [](Client& c) { return c.hello().is_ok(); }, "GET", "/api/device/hello/", std::nullopt },
            { "pending", [](Client& c) { return c.pending().is_ok(); }, "GET", "/api/device/calls/", std::nullopt },
            { "call", [](Client& c) { return c.call("c-1").is_ok(); }, "GET", "/api/device/calls/c-1/", std::nullopt },
            { "claim", [](Client& c) { return c.claim("c-1").is_ok(); }, "POST", "/api/device/calls/c-1/claim/", "{}" },
            { "running", [](Client& c) { return c.running("c-1").is_ok(); }, "POST", "/api/device/calls/c-1/status/",
                R"({"status":"running"})" },
            { "review",
                [](Client& c) {
                    return c.review("c-1", { "deletes files", "uses \"sudo\"" }).is_ok();
                },
                "POST", "/api/device/calls/c-1/review/", R"({"flags":["deletes files","uses \"sudo\""]})" },
            { "review without flags", [](Client& c) { return c.review("c-1", {}).is_ok(); }, "POST",
                "/api/device/calls/c-1/review/", R"({"flags":[]})" },
            { "finish", [](Client& c) { return c.finish("c-1", "done", "a\nb", "listed", "").is_ok(); }, "POST",
                "/api/device/calls/c-1/result/", R"({"error":"","output":"a\nb","status":"done","summary":"listed"})" },
            { "finish with empty texts", [](Client& c) { return c.finish("c-1", "failed", "", "", "").is_ok(); },
                "POST", "/api/device/calls/c-1/result/", R"({"error":"","output":"","status":"failed","summary":""})" },
            { "finish with ill-formed UTF-8",
                [](Client& c) { return c.finish("c-1", "done", "caf\xe9", "", "").is_ok(); }, "POST",
                "/api/device/calls/c-1/result/",
                "{\"error\":\"\",\"output\":\"caf\xef\xbf\xbd\",\"status\":\"done\",\"summary\":\"\"}" },
            { "stop one", [](Client& c) { return c.stop(-5).is_ok(); }, "POST", "/api/device/calls/stop/",
                R"({"tarvo":-5})" },
            { "stop all", [](Client& c) { return c.stop(std::nullopt).is_ok(); }, "POST", "/api/device/calls/stop/",
                R"({"tarvo":null})" },
            { "sign out", [](Client& c) { return c.sign_out().is_ok(); }, "POST", "/api/mobile/auth/logout/", "" },
        };

        auto client = this->client();
        for (auto const& c : cases) {
            SCOPED_TRACE(c.what);
            service.clear_requests();
            EXPECT_TRUE(c.send(client));
            auto const request = first_request();
            EXPECT_EQ(request.method, c.method);
            EXPECT_EQ(request.path, c.path);
            EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + TOKEN);
            EXPECT_EQ(request.header("User-Agent"), USER_AGENT);
            EXPECT_EQ(request.header("Content-Type"), c.body && (*c.body)[0] != '\0' ? "application/json" : "");
            EXPECT_EQ(request.body, c.body.value_or(""));
        }
    }

    TEST_F(Wire, AnswersAreReadIntoRecords)
    {
        auto client = this->client();

        auto const hello = client.hello();
        ASSERT_TRUE(hello.is_ok()) << hello.error().display();
        EXPECT_EQ(hello.value(), (Hello { 41, { 7, "ada@example.com" }, true }));

        Call const expected { "c-1", { 12, "Tidy the repo" }, "run_command", { { "command", "ls -la" } }, "auto",
            "pending" };
        auto const pending = client.pending();
        ASSERT_TRUE(pending.is_ok()) << pending.error().display();
        EXPECT_EQ(pending.value(), std::vector<Call> { expected });

        auto const claimed = client.claim("c-1");
        ASSERT_TRUE(claimed.is_ok()) << claimed.error().display();
        EXPECT_EQ(claimed.value().status, "reviewing");
        EXPECT_EQ(client.claim("c-1").error(), ApiError(ApiError::Conflict { "This step is no longer waiting." }));

        service.devices().set_verdict("deny", "It deletes the home folder.");
        EXPECT_EQ(client.review("c-1", {}).value(), (Verdict { "deny", "It deletes the home folder." }));
    }

    TEST_F(Wire, TrailingSlashesOfTheBaseAreDropped)
    {
        std::string const bare = "http://127.0.0.1:" + std::to_string(service.port());
        for (auto const& base : { bare, bare + "/", bare + "///" }) {
            SCOPED_TRACE(base);
            Client client(base, TOKEN, VERSION_TEXT);
            EXPECT_EQ(client.base(), bare);
            service.clear_requests();
            EXPECT_TRUE(client.call("c-1").is_ok());
            EXPECT_EQ(first_request().path, "/api/device/calls/c-1/");

            service.devices().add_sign_in_code("code-" + base, "new-token");
            EXPECT_EQ(
                exchange_code(base, "code-" + base, "Tarvo AI for Linux", VERSION_TEXT).value_or(""), "new-token");
        }
    }

    TEST_F(Wire, StepIdsCannotLeaveTheirPathSegment)
    {
        auto client = this->client();
        struct Case {
            char const* id;
            char const* path;
        };
        for (auto const& c :
            { Case { "../../mobile/auth/logout", "/api/device/calls/%2E%2E%2F%2E%2E%2Fmobile%2Fauth%2Flogout/" },
                Case { "a?b#c d", "/api/device/calls/a%3Fb%23c%20d/" },
                Case { "3f2b6c1e-8a4d-4f7e-9b1a-0c2d3e4f5a6b",
                    "/api/device/calls/3f2b6c1e-8a4d-4f7e-9b1a-0c2d3e4f5a6b/" } }) {
            service.clear_requests();
            (void)client.call(c.id);
            // The service decodes the path it reports; compare the raw target.
            auto const request = first_request();
            EXPECT_EQ(request.path, c.path) << c.id;
        }
        EXPECT_TRUE(service.devices().device(TOKEN).has_value());
    }

    TEST_F(Wire, ClientsOnAThreadThatReusesConnectionsShareOne)
    {
        auto const ports_of_two_clients = [&] {
            service.clear_requests();
            (void)client().pending();
            (void)client().pending();
            auto const requests = service.requests();
            EXPECT_EQ(requests.size(), 2u);
            return requests.size() == 2 ? std::pair(requests[0].client_port, requests[1].client_port) : std::pair(0, 0);
        };
        auto const apart = ports_of_two_clients();
        EXPECT_NE(apart.first, apart.second);
        {
            ConnectionReuse const reuse;
            auto const shared = ports_of_two_clients();
            EXPECT_EQ(shared.first, shared.second);
        }
        // Its end closes the connection: the next client opens its own.
        EXPECT_NE(ports_of_two_clients().first, apart.second);
    }

    TEST_F(Wire, CodeExchangeSendsNoAuthorization)
    {
        service.devices().add_sign_in_code("one-time", "fresh-token");
        auto const token = exchange_code(service.base_url(), "one-time", "Tarvo AI for Linux", "0.1.0-build.11");
        ASSERT_TRUE(token.is_ok()) << token.error().display();
        EXPECT_EQ(token.value(), "fresh-token");
        EXPECT_TRUE(service.devices().device("fresh-token").has_value());

        auto const request = first_request();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/mobile/auth/token/");
        EXPECT_EQ(request.headers.count("Authorization"), 0u);
        EXPECT_EQ(request.header("User-Agent"), USER_AGENT);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(
            request.body, R"({"app_version":"0.1.0-build.11","code":"one-time","device_name":"Tarvo AI for Linux"})");
    }

}
}
