#include "agent/api/records.h"

#include "agent/api/record_fields.h"

namespace tarvo::agent::api {

Result<HelloUser, ReadError> read_hello_user(nlohmann::json const& value)
{
    auto const fields = TRY(RecordFields::open(value, "HelloUser", { { "id", true }, { "email", false } }));
    HelloUser user;
    user.id = TRY(fields.get(0, read_integer));
    user.email = TRY(fields.get(1, read_text));
    return user;
}

Result<Hello, ReadError> read_hello(nlohmann::json const& value)
{
    auto const fields
        = TRY(RecordFields::open(value, "Hello", { { "session", true }, { "user", true }, { "enabled", false } }));
    Hello hello;
    hello.session = TRY(fields.get(0, read_integer));
    hello.user = TRY(fields.nested(1, read_hello_user));
    hello.enabled = TRY(fields.get(2, read_boolean));
    return hello;
}

Result<TarvoRef, ReadError> read_tarvo_ref(nlohmann::json const& value)
{
    auto const fields = TRY(RecordFields::open(value, "TarvoRef", { { "id", true }, { "title", false } }));
    TarvoRef tarvo;
    tarvo.id = TRY(fields.get(0, read_integer));
    tarvo.title = TRY(fields.get(1, read_text));
    return tarvo;
}

Result<Verdict, ReadError> read_verdict(nlohmann::json const& value)
{
    auto const fields = TRY(RecordFields::open(value, "Verdict", { { "decision", true }, { "reason", false } }));
    Verdict verdict;
    verdict.decision = TRY(fields.get(0, read_text));
    verdict.reason = TRY(fields.get(1, read_text));
    return verdict;
}

Result<Call, ReadError> read_call(nlohmann::json const& value)
{
    auto const fields = TRY(RecordFields::open(value, "Call",
        { { "id", true }, { "tarvo", true }, { "name", true }, { "arguments", false }, { "mode", true },
            { "status", true } }));
    Call call;
    call.id = TRY(fields.get(0, read_text));
    call.tarvo = TRY(fields.nested(1, read_tarvo_ref));
    call.name = TRY(fields.get(2, read_text));
    call.arguments = TRY(fields.get(3, read_any));
    call.mode = TRY(fields.get(4, read_text));
    call.status = TRY(fields.get(5, read_text));
    return call;
}

Result<std::vector<Call>, ReadError> read_calls(nlohmann::json const& value)
{
    if (!value.is_array())
        return invalid_type(value, "a sequence");
    std::vector<Call> calls;
    calls.reserve(value.size());
    for (auto const& element : value)
        calls.push_back(TRY(read_call(element)));
    return calls;
}

}
