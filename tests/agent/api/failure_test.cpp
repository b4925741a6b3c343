/*
 * Runs every Client operation, the code exchange and the sign-out against the StandIn fixture's
 * local `service`, and checks the ApiError each one returns. Before each call, the test scripts
 * that call's path with a status and body, a stall or a dropped connection. A table pairs each
 * named operation with the path it requests, so one loop can apply a scripted answer to all of
 * them. `dropped` reduces every typed Result to a void one so the operations share one signature.
 * Tests that read stderr or depend on SSL_CERT_FILE or TARVO_AI_LOG set the variable before their
 * calls and unset it afterwards.
 */
#include "agent/api/exchange_code.h"
#include "agent/api/stand_in.h"
#include "support/free_port.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <httplib.h>
#include <thread>

namespace tarvo::agent::api::testing {
namespace {

    using Operation = std::function<Result<void, ApiError>(Client&)>;

    // Keeps only whether the call failed. An error is moved into the void Result and any value is
    // discarded, so every operation fits Operation.
    template<typename T> Result<void, ApiError> dropped(Result<T, ApiError> result)
    {
        if (result.is_error())
            return result.release_error();
        return {};
    }

    // One table row: a label for failure messages, the path the service is scripted on, and the
    // call that requests that path.
    struct Named {
        char const* what;
        char const* path;
        Operation run;
    };

    // Every operation through a Client but the sign-out, with the path it uses.
    std::vector<Named> const& operations()
    {
        // Built on first use and shared by every test. Each row uses call id c-1, so its path
        // matches the one its operation requests.
        static std::vector<Named> const all = {
            { "hello", "/api/device/hello/", [](Client& c) { return dropped(c.hello()); } },
            { "pending", "/api/device/calls/", [](Client& c) { return dropped(c.pending()); } },
            { "call", "/api/device/calls/c-1/", [](Client& c) { return dropped(c.call("c-1")); } },
            { "claim", "/api/device/calls/c-1/claim/", [](Client& c) { return dropped(c.claim("c-1")); } },
            { "running", "/api/device/calls/c-1/status/", [](Client& c) { return c.running("c-1"); } },
            { "review", "/api/device/calls/c-1/review/", [](Client& c) { return dropped(c.review("c-1", {})); } },
            { "finish", "/api/device/calls/c-1/result/",
                [](Client& c) { return c.finish("c-1", "done", "", "", ""); } },
            { "stop", "/api/device/calls/stop/", [](Client& c) { return c.stop(3); } },
        };
        return all;
    }

    // Returns the detail of an Unreachable error. For any other kind it returns a marker holding
    // the display text, so a comparison against an expected detail fails with a readable message.
    std::string detail_of(ApiError const& error)
    {
        auto const* unreachable = error.get_if<ApiError::Unreachable>();
        return unreachable ? unreachable->detail : "(not unreachable: " + error.display() + ")";
    }

    // The StandIn fixture under its own name, so gtest groups these tests as Failures.
    class Failures : public StandIn { };

    // A client built with a token the service does not know gets SignedOut, with one fixed display
    // text, from every table operation. Its sign-out still returns ok.
    TEST_F(Failures, SignedOutWhateverTheBodySays)
    {
        auto stranger = client("not-a-device");
        for (auto const& operation : operations()) {
            auto const result = operation.run(stranger);
            ASSERT_TRUE(result.is_error()) << operation.what;
            EXPECT_TRUE(result.error().is<ApiError::SignedOut>()) << operation.what;
            EXPECT_EQ(result.error().display(), "This computer is not signed in to Tarvo AI any more.");
        }
        // Ending a sign-in that has already ended is no failure.
        EXPECT_TRUE(stranger.sign_out().is_ok());
    }

    // Each operation maps a refusal the same way: 409 becomes Conflict, and other error statuses
    // become Refused carrying the status. The message is the string `error` field, kept as given
    // even when empty. A non-string `error`, a non-JSON body or a non-object body gives the
    // fallback "The request was refused.", and extra keys such as `code` are ignored. Refused
    // appends " (HTTP n)" to its display; Conflict shows the message alone.
    TEST_F(Failures, RefusalsCarryTheServicesMessage)
    {
        struct Case {
            int status;
            char const* body;
            ApiError expected;
            char const* display;
        };
        Case const cases[] = {
            { 409, R"({"error":"Another computer took this step."})",
                ApiError::Conflict { "Another computer took this step." }, "Another computer took this step." },
            { 409, R"({"error":""})", ApiError::Conflict { "" }, "" },
            { 409, "", ApiError::Conflict { "The request was refused." }, "The request was refused." },
            { 500, "<html>Internal Server Error</html>", ApiError::Refused { "The request was refused.", 500 },
                "The request was refused. (HTTP 500)" },
            { 500, R"({"error":5})", ApiError::Refused { "The request was refused.", 500 },
                "The request was refused. (HTTP 500)" },
            { 502, R"(["error"])", ApiError::Refused { "The request was refused.", 502 },
                "The request was refused. (HTTP 502)" },
            { 403, R"({"error":"Agent work is off on this computer.","code":1})",
                ApiError::Refused { "Agent work is off on this computer.", 403 },
                "Agent work is off on this computer. (HTTP 403)" },
        };
        // One client serves every case, and each iteration scripts the path just before the call,
        // so the call reads that case's answer.
        auto client = this->client();
        for (auto const& c : cases) {
            for (auto const& operation : operations()) {
                // Labels a failure with operation, status and body, since the nested loop gives no
                // other hint of which pair failed.
                SCOPED_TRACE(std::string(operation.what) + " " + std::to_string(c.status) + " " + c.body);
                service.answer(operation.path, c.status, c.body);
                auto const result = operation.run(client);
                ASSERT_TRUE(result.is_error());
                EXPECT_EQ(result.error(), c.expected);
                EXPECT_EQ(result.error().display(), c.display);
            }
        }
    }

    // For every operation, a 200 answer that is empty or has text after a complete JSON value
    // fails as a JSON read error. JSON of the wrong shape fails with a detail naming the missing
    // field or wrong type.
    TEST_F(Failures, AnswersThatAreNotJsonOrNotTheRecord)
    {
        auto client = this->client();
        for (auto const& operation : operations()) {
            SCOPED_TRACE(operation.what);
            service.answer(operation.path, 200, "");
            // Only the prefix is checked; the rest of the parser's text is not fixed here.
            EXPECT_TRUE(detail_of(operation.run(client).error()).starts_with("Failed to read JSON: "));
            service.answer(operation.path, 200, "{\"calls\":[]} trailing");
            EXPECT_TRUE(detail_of(operation.run(client).error()).starts_with("Failed to read JSON: "));
        }

        // A hello without `user`: the display puts the reader's detail in parentheses after the
        // unreachable sentence.
        service.answer("/api/device/hello/", 200, R"({"session":1})");
        EXPECT_EQ(client.hello().error().display(),
            "Tarvo AI couldn't be reached (unexpected answer: missing field `user`).");
        // "null" is a complete JSON document but not a Call, so the type, not the syntax, is
        // reported.
        service.answer("/api/device/calls/c-1/", 200, "null");
        EXPECT_EQ(detail_of(client.call("c-1").error()), "unexpected answer: invalid type: null, expected struct Call");
        service.answer("/api/device/calls/c-1/review/", 200, R"({"reason":"fine"})");
        EXPECT_EQ(detail_of(client.review("c-1", {}).error()), "unexpected answer: missing field `decision`");
        // The content of these answers is not read, as long as they are JSON.
        service.answer("/api/device/calls/c-1/status/", 200, "[1,2,3]");
        EXPECT_TRUE(client.running("c-1").is_ok());
    }

    // pending reads the `calls` array of an object and ignores its other keys. An object without
    // `calls` and a top-level array both give zero calls, even when that array holds a good call.
    // A null `calls`, or any call that fails to read, fails the whole list.
    TEST_F(Failures, PendingReadsOnlyAListOfCalls)
    {
        std::string const good = R"({"id":"a","tarvo":{"id":1},"name":"run_command","mode":"auto","status":"pending"})";
        std::string const bad = R"({"id":"b","tarvo":{"id":1},"name":"run_command","status":"pending"})";
        struct Case {
            std::string body;
            // Set when the read must succeed with this many calls; unset when it must fail with
            // `detail`.
            std::optional<std::size_t> count;
            char const* detail;
        };
        Case const cases[] = {
            { "{}", 0, "" },
            { "[" + good + "]", 0, "" },
            { R"({"calls":[],"next":null})", 0, "" },
            { R"({"calls":[)" + good + "," + good + "]}", 2, "" },
            { R"({"calls":null})", std::nullopt, "unexpected answer: invalid type: null, expected a sequence" },
            { R"({"calls":[)" + good + "," + bad + "]}", std::nullopt, "unexpected answer: missing field `mode`" },
        };
        auto client = this->client();
        for (auto const& c : cases) {
            SCOPED_TRACE(c.body);
            service.answer("/api/device/calls/", 200, c.body);
            auto const result = client.pending();
            if (c.count) {
                // Streaming the error's display explains an unexpected failure instead of only
                // reporting it.
                ASSERT_TRUE(result.is_ok()) << result.error().display();
                EXPECT_EQ(result.value().size(), *c.count);
            } else {
                ASSERT_TRUE(result.is_error());
                EXPECT_EQ(detail_of(result.error()), c.detail);
            }
        }
    }

    // The sign-out looks at the status alone. A 200 with non-JSON and a 204 both succeed, while
    // 409 and 503 map like any refusal, the 409 taking its message from the body.
    TEST_F(Failures, SignOutReadsNoAnswer)
    {
        auto client = this->client();
        service.answer("/api/mobile/auth/logout/", 200, "not JSON at all");
        EXPECT_TRUE(client.sign_out().is_ok());
        service.answer("/api/mobile/auth/logout/", 204, "");
        EXPECT_TRUE(client.sign_out().is_ok());
        service.answer("/api/mobile/auth/logout/", 409, R"({"error":"Busy."})");
        EXPECT_EQ(client.sign_out().error(), ApiError(ApiError::Conflict { "Busy." }));
        service.answer("/api/mobile/auth/logout/", 503, "");
        EXPECT_EQ(client.sign_out().error(), ApiError(ApiError::Refused { "The request was refused.", 503 }));
    }

    // exchange_code returns the `token` string exactly as sent, spaces and the empty string
    // included, and needs it as a string inside an object. A token holding any control character
    // is rejected, tab and DEL (0x7f) included. A 401 is SignedOut even with a good token in the
    // body; 409 and 400 map as the client's refusals do.
    TEST_F(Failures, CodeExchangeNeedsATextToken)
    {
        struct Case {
            int status;
            char const* body;
            // Either the expected token or the expected error. Only the side that is_ok selects is
            // compared.
            Result<std::string, ApiError> expected;
        };
        Case const cases[] = {
            { 200, R"({"token":"abc"})", std::string("abc") },
            { 200, R"({"token":" spaced "})", std::string(" spaced ") },
            { 200, R"({"token":""})", std::string() },
            { 200, R"({"token":5})", ApiError::Unreachable { "no token in the answer" } },
            { 200, R"({"access":"abc"})", ApiError::Unreachable { "no token in the answer" } },
            { 200, R"(["abc"])", ApiError::Unreachable { "no token in the answer" } },
            // Each would go into every later request's header line as it is.
            { 200, R"({"token":"abc\r\nX-Admin: yes"})",
                ApiError::Unreachable { "the token in the answer holds control characters" } },
            { 200, R"({"token":"abc\u0000"})",
                ApiError::Unreachable { "the token in the answer holds control characters" } },
            { 200, R"({"token":"\tabc"})",
                ApiError::Unreachable { "the token in the answer holds control characters" } },
            { 200, R"({"token":"abc\u007f"})",
                ApiError::Unreachable { "the token in the answer holds control characters" } },
            { 401, R"({"token":"abc"})", ApiError::SignedOut {} },
            { 409, R"({"error":"This code was used already."})", ApiError::Conflict { "This code was used already." } },
            { 400, R"({"error":"This sign-in code is not valid."})",
                ApiError::Refused { "This sign-in code is not valid.", 400 } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.body);
            service.answer("/api/mobile/auth/token/", c.status, c.body);
            auto const result = exchange_code(service.base_url(), "code", "Tarvo AI for Linux", VERSION_TEXT);
            // Agreeing on is_ok first keeps value() and error() from being read on the wrong side
            // of either Result.
            ASSERT_EQ(result.is_ok(), c.expected.is_ok());
            if (result.is_ok())
                EXPECT_EQ(result.value(), c.expected.value());
            else
                EXPECT_EQ(result.error(), c.expected.error());
        }
        // The empty body is checked separately, since its detail is only matched by prefix.
        service.answer("/api/mobile/auth/token/", 200, "");
        auto const empty = exchange_code(service.base_url(), "code", "Tarvo AI for Linux", VERSION_TEXT);
        EXPECT_TRUE(detail_of(empty.error()).starts_with("Failed to read JSON: "));
    }

    // Gives depth opening brackets, then as many closing ones. For example, nested(2) is "[[]]",
    // an array nested two levels.
    std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

    // Any answer nesting past 128 levels fails with one fixed detail. This holds for each
    // operation, for deep arguments in a call or in a pending list, and for the exchange. 127
    // levels of arguments under the call's object still read and come back unchanged. A refusal
    // with a too-deep body gets the fallback message. The sign-out is unaffected.
    TEST_F(Failures, AnswersNestedTooDeepAreRefusedUnread)
    {
        // 100,000 levels, far past the limit, for every path alike.
        std::string const deep = nested(100'000);
        std::string const unexpected = "unexpected answer: JSON nested deeper than 128 levels";
        auto client = this->client();
        for (auto const& operation : operations()) {
            SCOPED_TRACE(operation.what);
            service.answer(operation.path, 200, deep);
            EXPECT_EQ(detail_of(operation.run(client).error()), unexpected);
        }

        // Deep arguments inside a call that would otherwise read.
        auto const call_with = [](std::string const& arguments) {
            // Wraps the arguments in a Call that would read otherwise, so the depth is the only
            // thing wrong with it.
            return R"({"id":"c-1","tarvo":{"id":1},"name":"run_command","mode":"auto","status":"pending",)"
                   R"("arguments":)"
                + arguments + "}";
        };
        service.answer("/api/device/calls/c-1/", 200, call_with(deep));
        EXPECT_EQ(detail_of(client.call("c-1").error()), unexpected);
        service.answer("/api/device/calls/", 200, R"({"calls":[)" + call_with(deep) + "]}");
        EXPECT_EQ(detail_of(client.pending().error()), unexpected);
        // Up to the limit, counting the call's own object, the answer reads.
        service.answer("/api/device/calls/c-1/", 200, call_with(nested(127)));
        auto const read = client.call("c-1");
        ASSERT_TRUE(read.is_ok()) << read.error().display();
        // Writing the arguments back gives the same text, so the 127 levels were kept whole.
        EXPECT_EQ(compact_json(read.value().arguments), nested(127));

        // A refusal's body that nests too deep is no body the message can come from.
        service.answer("/api/device/calls/c-1/claim/", 409, R"({"error":"Busy.","more":)" + deep + "}");
        EXPECT_EQ(client.claim("c-1").error(), ApiError(ApiError::Conflict { "The request was refused." }));
        service.answer("/api/device/calls/stop/", 500, deep);
        EXPECT_EQ(client.stop(std::nullopt).error(), ApiError(ApiError::Refused { "The request was refused.", 500 }));
        // The sign-out reads no answer at all.
        service.answer("/api/mobile/auth/logout/", 200, deep);
        EXPECT_TRUE(client.sign_out().is_ok());

        // The deep value sits in an extra key that a reader skips, yet the whole answer still
        // fails.
        service.answer("/api/mobile/auth/token/", 200, R"({"token":"abc","more":)" + deep + "}");
        EXPECT_EQ(detail_of(exchange_code(service.base_url(), "code", "Tarvo AI for Linux", VERSION_TEXT).error()),
            unexpected);
        // A too-deep 400 body keeps the status and falls back to the default message, as the
        // client's refusals do.
        service.answer("/api/mobile/auth/token/", 400, deep);
        EXPECT_EQ(exchange_code(service.base_url(), "code", "Tarvo AI for Linux", VERSION_TEXT).error(),
            ApiError(ApiError::Refused { "The request was refused.", 400 }));
    }

    // The status of a 401 says all: its body, slow or broken off, is never waited for.
    TEST_F(Failures, ASignedOutAnswerCountsAsSoonAsItsHeadersAreIn)
    {
        auto client = this->client();
        // The body is held back after the 401 headers, yet the call returns SignedOut. The same
        // holds below when the connection drops instead.
        service.stall_after_headers("/api/device/hello/", 401);
        auto const hello = client.hello();
        ASSERT_TRUE(hello.is_error());
        EXPECT_TRUE(hello.error().is<ApiError::SignedOut>()) << hello.error().display();
        service.close_connection("/api/device/calls/c-1/claim/", 401);
        auto const claim = client.claim("c-1");
        ASSERT_TRUE(claim.is_error());
        EXPECT_TRUE(claim.error().is<ApiError::SignedOut>()) << claim.error().display();

        // The exchange treats a 401 the same way, without waiting for its body.
        service.stall_after_headers("/api/mobile/auth/token/", 401);
        auto const exchanged = exchange_code(service.base_url(), "code", "Tarvo AI for Linux", VERSION_TEXT);
        ASSERT_TRUE(exchanged.is_error());
        EXPECT_TRUE(exchanged.error().is<ApiError::SignedOut>()) << exchanged.error().display();

        // The sign-out ends on either answer that it reads no body of.
        service.stall_after_headers("/api/mobile/auth/logout/", 401);
        EXPECT_TRUE(client.sign_out().is_ok());
        service.stall_after_headers("/api/mobile/auth/logout/", 200);
        EXPECT_TRUE(client.sign_out().is_ok());
    }

    // For a refusal whose body breaks off or never arrives, the status alone picks Conflict or
    // Refused, and the message falls back to the default.
    TEST_F(Failures, ARefusalWhoseBodyBreaksOffHasNoMessage)
    {
        auto client = this->client();
        service.close_connection("/api/device/calls/c-1/result/", 500);
        EXPECT_EQ(client.finish("c-1", "done", "", "", "").error(),
            ApiError(ApiError::Refused { "The request was refused.", 500 }));
        service.close_connection("/api/device/calls/c-1/claim/", 409);
        EXPECT_EQ(client.claim("c-1").error(), ApiError(ApiError::Conflict { "The request was refused." }));

        // Built with a two-second and a 300 ms duration and used wherever a body is withheld, so
        // those calls end instead of waiting on the stall.
        Client hasty(
            service.base_url(), TOKEN, VERSION_TEXT, { std::chrono::seconds(2), std::chrono::milliseconds(300) });
        service.stall_after_headers("/api/device/calls/c-1/review/", 503);
        EXPECT_EQ(hasty.review("c-1", {}).error(), ApiError(ApiError::Refused { "The request was refused.", 503 }));
        service.stall_after_headers("/api/mobile/auth/logout/", 500);
        EXPECT_EQ(hasty.sign_out().error(), ApiError(ApiError::Refused { "The request was refused.", 500 }));

        // Below 400 the body is the answer: one that breaks off is a failure in transport.
        service.stall_after_headers("/api/device/hello/", 200);
        auto const hello = hasty.hello();
        ASSERT_TRUE(hello.is_error());
        EXPECT_TRUE(hello.error().is<ApiError::Unreachable>()) << hello.error().display();
        // A connection dropped after a 200's status leaves nothing to wait for, so the ordinary
        // client is used.
        service.close_connection("/api/device/calls/", 200);
        auto const pending = client.pending();
        ASSERT_TRUE(pending.is_error());
        EXPECT_TRUE(pending.error().is<ApiError::Unreachable>()) << pending.error().display();
    }

    // A token with CR LF, DEL, NUL or a leading tab is refused before any request is sent, by
    // every operation and the sign-out. The service therefore records no request at all.
    TEST_F(Failures, ATokenThatCouldSplitAHeaderIsNeverSent)
    {
        // The length constructor keeps the embedded NUL; a plain literal would end the string at
        // it.
        for (std::string const& token : { std::string("dt-1\r\nX-Admin: yes"), std::string("dt-1\x7f"),
                 std::string("dt-1\0x", 6), std::string("\tdt-1") }) {
            auto client = this->client(token);
            for (auto const& operation : operations()) {
                SCOPED_TRACE(operation.what);
                EXPECT_EQ(detail_of(operation.run(client).error()), "the device token holds control characters");
            }
            EXPECT_EQ(detail_of(client.sign_out().error()), "the device token holds control characters");
        }
        // No requests recorded shows the token is checked before any connection is made.
        EXPECT_TRUE(service.requests().empty());
    }

    // Every way of not reaching the service is Unreachable: a closed port, a base reduced to
    // nothing, a non-HTTP scheme, an address without a scheme, and a connection that ends before
    // any status.
    TEST_F(Failures, NoAnswerIsUnreachable)
    {
        auto const closed = "http://127.0.0.1:" + std::to_string(tarvo::testing::closed_port()) + "/";
        Client nobody(closed, TOKEN, VERSION_TEXT);
        auto const refused = nobody.hello();
        ASSERT_TRUE(refused.is_error());
        // The transport's own text becomes the detail, so only its presence and the display's
        // prefix are checked.
        EXPECT_FALSE(detail_of(refused.error()).empty());
        EXPECT_TRUE(refused.error().display().starts_with("Tarvo AI couldn't be reached ("));
        EXPECT_TRUE(
            exchange_code(closed, "code", "Tarvo AI for Linux", VERSION_TEXT).error().is<ApiError::Unreachable>());

        // A base made only of "/" becomes empty and no request can be made.
        Client nowhere("///", TOKEN, VERSION_TEXT);
        EXPECT_EQ(nowhere.base(), "");
        // With an empty base, stop still returns Unreachable.
        EXPECT_TRUE(nowhere.stop(std::nullopt).error().is<ApiError::Unreachable>());
        // Only HTTP and HTTPS reach the service.
        Client local_file("file:///etc/hostname", TOKEN, VERSION_TEXT);
        EXPECT_TRUE(local_file.hello().error().is<ApiError::Unreachable>());
        // An address without a scheme is no usable one, although it names the
        // service and libcurl would guess "http" for it.
        std::string const schemeless = "127.0.0.1:" + std::to_string(service.port());
        auto const hello = Client(schemeless, TOKEN, VERSION_TEXT).hello();
        EXPECT_TRUE(hello.is_error() && hello.error().is<ApiError::Unreachable>());
        auto const exchanged = exchange_code(schemeless, "code", "Tarvo AI for Linux", VERSION_TEXT);
        EXPECT_TRUE(exchanged.is_error() && exchanged.error().is<ApiError::Unreachable>());
        // Neither schemeless call reached the service, although the address names its own port.
        EXPECT_TRUE(service.requests().empty());

        // Scripted without a status, this path's connection ends before any answer.
        service.close_connection("/api/device/calls/");
        EXPECT_TRUE(client().pending().error().is<ApiError::Unreachable>());
    }

    // With SSL_CERT_FILE naming a missing file, an HTTPS request fails and the detail names that
    // file, so the trust roots come from the variable. The variable is unset before the first
    // assertion, so a failed check cannot leave it set for later tests.
    TEST_F(Failures, TrustRootsFollowSslCertFile)
    {
        setenv("SSL_CERT_FILE", "/nonexistent/tarvo-test-roots.pem", 1);
        Client client("https://127.0.0.1:" + std::to_string(service.port()), TOKEN, VERSION_TEXT);
        auto const result = client.hello();
        unsetenv("SSL_CERT_FILE");
        ASSERT_TRUE(result.is_error());
        EXPECT_NE(detail_of(result.error()).find("/nonexistent/tarvo-test-roots.pem"), std::string::npos)
            << result.error().display();
    }

    TEST_F(Failures, AServiceThatNeverAnswersTimesOut)
    {
        // The request is accepted but never answered. The short durations end it as Unreachable,
        // and the exchange takes the same pair as its fifth argument.
        service.stall("/api/device/hello/");
        Client client(
            service.base_url(), TOKEN, VERSION_TEXT, { std::chrono::seconds(2), std::chrono::milliseconds(300) });
        auto const result = client.hello();
        ASSERT_TRUE(result.is_error());
        EXPECT_TRUE(result.error().is<ApiError::Unreachable>()) << result.error().display();
        // The stalled request did arrive.
        EXPECT_EQ(first_request().path, "/api/device/hello/");

        service.stall("/api/mobile/auth/token/");
        auto const exchange = exchange_code(service.base_url(), "code", "Tarvo AI for Linux", VERSION_TEXT,
            { std::chrono::seconds(2), std::chrono::milliseconds(300) });
        EXPECT_TRUE(exchange.error().is<ApiError::Unreachable>());
    }

    // Gathers the display of every error the table can produce: five scripted answers and a
    // dropped connection per operation, plus a closed port. It checks that none of them, and
    // nothing written to stderr while TARVO_AI_LOG is set, holds TOKEN.
    TEST_F(Failures, TheTokenIsNeverWrittenOrShown)
    {
        setenv("TARVO_AI_LOG", "", 1);
        ::testing::internal::CaptureStderr();
        std::vector<std::string> texts;
        auto client = this->client();
        // Only failures add a text; calls that succeed leave nothing to search.
        auto collect = [&](Result<void, ApiError> const& result) {
            if (result.is_error())
                texts.push_back(result.error().display());
        };
        for (auto const& operation : operations()) {
            for (auto const& [status, body] :
                { std::pair<int, char const*> { 500, "" }, { 409, "{}" }, { 200, "" }, { 200, "{}" }, { 401, "" } }) {
                service.answer(operation.path, status, body);
                collect(operation.run(client));
            }
            service.close_connection(operation.path);
            collect(operation.run(client));
        }
        Client nobody("http://127.0.0.1:" + std::to_string(tarvo::testing::closed_port()), TOKEN, VERSION_TEXT);
        collect(dropped(nobody.hello()));
        std::string const written = ::testing::internal::GetCapturedStderr();
        unsetenv("TARVO_AI_LOG");

        // Eight operations times six calls plus the closed port allow at most 49 texts, and some
        // 200 answers succeed (running reads nothing of "{}"). Requiring more than 40 keeps the
        // search from passing on a near-empty list.
        EXPECT_GT(texts.size(), 40u);
        for (auto const& text : texts)
            EXPECT_EQ(text.find(TOKEN), std::string::npos) << text;
        EXPECT_EQ(written.find(TOKEN), std::string::npos) << written;
    }

    // An answer past the limit fails without its body being kept or quoted:
    // at its headers when its length is announced, else as it grows past it.
    TEST_F(Failures, AnAnswerPastTheLimitIsGivenUp)
    {
        // The filler alone is MAX_ANSWER_BYTES long, so the JSON around it takes the body past the
        // limit.
        std::string const filler(MAX_ANSWER_BYTES, 'q');
        std::string const past_limit = "the answer is larger than 16 MiB";
        auto client = this->client();
        service.answer("/api/device/hello/", 200, R"({"session":1,"user":{"id":2},"x":")" + filler + "\"}");
        auto const hello = client.hello();
        ASSERT_TRUE(hello.is_error());
        EXPECT_EQ(detail_of(hello.error()), past_limit);
        EXPECT_EQ(hello.error().display(), "Tarvo AI couldn't be reached (the answer is larger than 16 MiB).");
        // A refusal's body past the limit is no body its message can come from.
        service.answer("/api/device/calls/c-1/claim/", 409, R"({"error":")" + filler + "\"}");
        EXPECT_EQ(client.claim("c-1").error(), ApiError(ApiError::Conflict { "The request was refused." }));

        // A second server streams its body in chunks with no length announced, so the size can
        // only be seen growing. Its provider writes 1 MiB (1 << 20) parts until more than
        // MAX_ANSWER_BYTES has been sent, then ends.
        httplib::Server unannounced;
        unannounced.Get(".*", [](httplib::Request const&, httplib::Response& response) {
            response.set_chunked_content_provider(
                "application/json", [sent = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
                    std::string const part(std::size_t(1) << 20, ' ');
                    // Stopping only after passing the limit means the client is always sent more
                    // than it allows.
                    if (sent > MAX_ANSWER_BYTES) {
                        sink.done();
                        return true;
                    }
                    sent += part.size();
                    // The write's result is returned, so a failed write ends the provider.
                    return sink.write(part.data(), part.size());
                });
        });
        // The server binds a free local port, listens on its own thread, and the loop waits until
        // it runs before the request is made.
        int const port = unannounced.bind_to_any_port("127.0.0.1");
        std::thread serving([&] { unannounced.listen_after_bind(); });
        while (!unannounced.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto const grown = Client("http://127.0.0.1:" + std::to_string(port), TOKEN, VERSION_TEXT).pending();
        // The server is stopped and the thread joined before any ASSERT. An early return would
        // otherwise destroy a joinable std::thread and terminate the program.
        unannounced.stop();
        serving.join();
        ASSERT_TRUE(grown.is_error());
        EXPECT_EQ(detail_of(grown.error()), past_limit);
    }

    // Answers that hold a secret where it breaks the answer: cut inside the
    // token, or a token where another kind of value belongs. The errors say
    // what is wrong and quote nothing of the answer.
    TEST_F(Failures, ErrorsAboutAnAnswerQuoteNoneOfIt)
    {
        // Every 3-character slice of this value is later searched for in the errors and in stderr,
        // so no piece of it may appear.
        std::string const secret = "dt-9e41b7c2d0f5";
        auto client = this->client();
        // Discards the token so the exchange fits the same row type as the client calls.
        auto const exchange
            = [&] { return dropped(exchange_code(service.base_url(), "code", "Tarvo AI for Linux", VERSION_TEXT)); };
        struct Case {
            char const* path;
            std::string body;
            std::function<Result<void, ApiError>()> run;
            char const* detail;
        };
        std::vector<Case> const cases = {
            { "/api/mobile/auth/token/", R"({"token":")" + secret.substr(0, 10), exchange,
                "Failed to read JSON: the answer is not valid JSON" },
            { "/api/mobile/auth/token/", R"({"token":")" + secret + R"(" "user":1})", exchange,
                "Failed to read JSON: the answer is not valid JSON" },
            { "/api/mobile/auth/token/", R"({"token":")" + secret + "\x01\"}", exchange,
                "Failed to read JSON: the answer is not valid JSON" },
            { "/api/device/hello/", R"({"session":")" + secret + R"(","user":{"id":1}})",
                [&] { return dropped(client.hello()); },
                "unexpected answer: invalid type: string, expected i64 at `session`" },
            { "/api/device/calls/c-1/",
                R"({"id":"c-1","tarvo":")" + secret + R"(","name":"run_command","mode":"auto","status":"pending"})",
                [&] { return dropped(client.call("c-1")); },
                "unexpected answer: invalid type: string, expected struct TarvoRef" },
            { "/api/device/calls/c-1/review/", R"([")" + secret + R"(",7])",
                [&] { return dropped(client.review("c-1", {})); },
                "unexpected answer: invalid type: integer, expected a string at `reason`" },
        };
        setenv("TARVO_AI_LOG", "", 1);
        ::testing::internal::CaptureStderr();
        std::string shown;
        for (auto const& c : cases) {
            service.answer(c.path, 200, c.body);
            auto const result = c.run();
            ASSERT_TRUE(result.is_error()) << c.body;
            EXPECT_EQ(detail_of(result.error()), c.detail) << c.body;
            shown += result.error().display() + "\n";
        }
        shown += ::testing::internal::GetCapturedStderr();
        unsetenv("TARVO_AI_LOG");
        // For a value of n characters this checks the n − 2 windows of three, across every display
        // and the captured stderr.
        for (std::size_t at = 0; at + 3 <= secret.size(); ++at)
            EXPECT_EQ(shown.find(secret.substr(at, 3)), std::string::npos) << secret.substr(at, 3) << " in " << shown;
    }

}
}
