/*
 * Checks the record readers against a table of JSON inputs, comparing a one-line outcome: the
 * record written back as JSON, or the reader's error description. The to_json overloads rebuild
 * each record as an nlohmann object, and its default map-backed storage dumps keys sorted, so
 * expected texts list fields alphabetically. read_as parses the text and picks a reader by record
 * name. A second test checks that read_calls stops at its first bad element.
 */
#include "agent/api/records.h"

#include <gtest/gtest.h>

namespace tarvo::agent::api {
namespace {

    using Json = nlohmann::json;

    // Writes every field, defaults included, so a filled-in default is visible in the outcome.
    Json to_json(HelloUser const& user) { return { { "id", user.id }, { "email", user.email } }; }
    Json to_json(Hello const& hello)
    {
        return { { "session", hello.session }, { "user", to_json(hello.user) }, { "enabled", hello.enabled } };
    }
    Json to_json(TarvoRef const& tarvo) { return { { "id", tarvo.id }, { "title", tarvo.title } }; }
    Json to_json(Verdict const& verdict) { return { { "decision", verdict.decision }, { "reason", verdict.reason } }; }
    Json to_json(Call const& call)
    {
        return { { "id", call.id }, { "tarvo", to_json(call.tarvo) }, { "name", call.name },
            { "arguments", call.arguments }, { "mode", call.mode }, { "status", call.status } };
    }

    // "ok " and the record in full (as sorted JSON), or "error " and the description.
    template<typename T> std::string outcome(Result<T, ReadError> const& result)
    {
        // The description includes the field path where the reader gives one, for example "at
        // `id`".
        if (result.is_error())
            return "error " + result.error().description;
        return "ok " + to_json(result.value()).dump();
    }

    std::string read_as(std::string_view record, std::string_view text)
    {
        // Json::parse throws on malformed text, so each table input must be valid JSON; only the
        // readers' rules are under test.
        auto const value = Json::parse(text);
        if (record == "Hello")
            return outcome(read_hello(value));
        if (record == "HelloUser")
            return outcome(read_hello_user(value));
        if (record == "TarvoRef")
            return outcome(read_tarvo_ref(value));
        if (record == "Verdict")
            return outcome(read_verdict(value));
        if (record == "Call")
            return outcome(read_call(value));
        // An unknown name matches no expected outcome, so a misspelt record fails its case.
        return "no such record";
    }

    // The object form and the array form of the same call must both give this outcome.
    constexpr char CALL_OK[]
        = R"(ok {"arguments":{"command":"ls"},"id":"s-1","mode":"manual","name":"run_command","status":"pending","tarvo":{"id":4,"title":"Docs"}})";

    // Missing fields take their defaults (false, an empty string), but null never stands in for
    // one. Integers must be JSON integers within i64. 9223372036854775808 is too large, and a
    // value below the minimum is reported as floating point, as are 5.0 and 5e0. The array form
    // follows field order and may drop trailing defaulted fields, but not required ones or extra
    // values. A Call array needs all six elements, with arguments fourth even when null.
    TEST(Records, ReadByTheseRules)
    {
        struct Case {
            char const* record;
            char const* input;
            char const* expected;
        };
        Case const cases[] = {
            // Defaults, and null never standing in for one.
            { "Hello", R"({"session":9,"user":{"id":2}})",
                R"(ok {"enabled":false,"session":9,"user":{"email":"","id":2}})" },
            { "Hello", R"({"session":9,"user":{"id":2},"enabled":null})",
                "error invalid type: null, expected a boolean at `enabled`" },
            { "Hello", R"({"session":9,"user":{"id":2},"enabled":1})",
                "error invalid type: integer, expected a boolean at `enabled`" },
            { "Hello", R"({"user":{"id":2}})", "error missing field `session`" },
            { "HelloUser", R"({"id":2,"email":null})", "error invalid type: null, expected a string at `email`" },
            { "Verdict", R"({"decision":"allow"})", R"(ok {"decision":"allow","reason":""})" },
            { "Verdict", R"({"reason":"ok"})", "error missing field `decision`" },
            // Keys are exact; unknown keys are ignored whatever they hold.
            { "TarvoRef", R"({"ID":5})", "error missing field `id`" },
            { "TarvoRef", R"({"id":5,"title":"T","extra":{"id":null},"more":[1,2]})", R"(ok {"id":5,"title":"T"})" },
            // Integers: JSON integers in the signed 64-bit range only.
            { "TarvoRef", R"({"id":-9223372036854775808})", R"(ok {"id":-9223372036854775808,"title":""})" },
            { "TarvoRef", R"({"id":9223372036854775807})", R"(ok {"id":9223372036854775807,"title":""})" },
            { "TarvoRef", R"({"id":9223372036854775808})",
                "error invalid value: integer too large, expected i64 at `id`" },
            { "TarvoRef", R"({"id":-9223372036854775809})",
                "error invalid type: floating point, expected i64 at `id`" },
            { "TarvoRef", R"({"id":5.0})", "error invalid type: floating point, expected i64 at `id`" },
            { "TarvoRef", R"({"id":5e0})", "error invalid type: floating point, expected i64 at `id`" },
            { "TarvoRef", R"({"id":"5"})", "error invalid type: string, expected i64 at `id`" },
            { "TarvoRef", R"({"id":true})", "error invalid type: boolean, expected i64 at `id`" },
            // Array form: field order, trailing defaults optional, no extra values.
            { "TarvoRef", R"([5])", R"(ok {"id":5,"title":""})" },
            { "TarvoRef", R"([5,"T"])", R"(ok {"id":5,"title":"T"})" },
            { "TarvoRef", R"([])", "error invalid length 0, expected struct TarvoRef with 2 elements" },
            { "TarvoRef", R"([5,"T",1])", "error invalid length 3, expected struct TarvoRef with 2 elements" },
            { "HelloUser", R"([])", "error invalid length 0, expected struct HelloUser with 2 elements" },
            { "Hello", R"([9,[2,"a@b.example"]])",
                R"(ok {"enabled":false,"session":9,"user":{"email":"a@b.example","id":2}})" },
            { "Hello", R"([9])", "error invalid length 1, expected struct Hello with 3 elements" },
            { "Hello", R"([9,[2],true,1])", "error invalid length 4, expected struct Hello with 3 elements" },
            { "Hello", R"({"session":9,"user":null})", "error invalid type: null, expected struct HelloUser" },
            { "Verdict", R"([])", "error invalid length 0, expected struct Verdict with 2 elements" },
            // Anything but an object or an array is no record.
            { "TarvoRef", "null", "error invalid type: null, expected struct TarvoRef" },
            { "Verdict", R"("allow")", "error invalid type: string, expected struct Verdict" },
            { "Hello", "7", "error invalid type: integer, expected struct Hello" },
            // Calls: arguments may be absent (null) or any value; the rest is required.
            { "Call",
                R"({"id":"s-1","tarvo":{"id":4,"title":"Docs"},"name":"run_command","arguments":{"command":"ls"},"mode":"manual","status":"pending"})",
                CALL_OK },
            { "Call", R"(["s-1",[4,"Docs"],"run_command",{"command":"ls"},"manual","pending"])", CALL_OK },
            { "Call", R"({"id":"s-1","tarvo":{"id":4},"name":"browser_open","mode":"auto","status":"done"})",
                R"(ok {"arguments":null,"id":"s-1","mode":"auto","name":"browser_open","status":"done","tarvo":{"id":4,"title":""}})" },
            { "Call", R"({"id":"s-1","tarvo":{"id":4},"name":"run_command","status":"pending"})",
                "error missing field `mode`" },
            { "Call", R"({"id":"s-1","tarvo":{"title":"x"},"name":"run_command","mode":"auto","status":"pending"})",
                "error missing field `id`" },
            { "Call", R"({"id":"s-1","tarvo":{"id":4},"name":"n","arguments":null,"mode":"auto","status":"done"})",
                R"(ok {"arguments":null,"id":"s-1","mode":"auto","name":"n","status":"done","tarvo":{"id":4,"title":""}})" },
            { "Call", R"(["s-1",[4],"run_command","auto","pending"])",
                "error invalid length 5, expected struct Call with 6 elements" },
            { "Call", R"(["s-1",[4],"run_command",null,"auto","pending",0])",
                "error invalid length 7, expected struct Call with 6 elements" },
            { "Call", R"({"id":7,"tarvo":{"id":4},"name":"run_command","mode":"auto","status":"pending"})",
                "error invalid type: integer, expected a string at `id`" },
        };
        // The record and input are streamed on failure, so the row can be found in the table.
        for (auto const& c : cases)
            EXPECT_EQ(read_as(c.record, c.input), c.expected) << c.record << " " << c.input;
    }

    // read_calls takes only an array: an empty one gives no calls, and an object is a map error. A
    // list fails with the error of its first bad element, here the three-element second call,
    // rather than returning the good first one.
    TEST(Records, AListFailsAtItsFirstBadCall)
    {
        EXPECT_EQ(read_calls(Json::parse("[]")).value().size(), 0u);
        EXPECT_EQ(read_calls(Json::parse("{}")).error().description, "invalid type: map, expected a sequence");
        auto const mixed = Json::parse(R"([["a",[1],"n",null,"auto","pending"],["b",[1],"n"]])");
        EXPECT_EQ(read_calls(mixed).error().description, "invalid length 3, expected struct Call with 6 elements");
    }

}
}
