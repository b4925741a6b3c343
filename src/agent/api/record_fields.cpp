#include "agent/api/record_fields.h"

#include <fmt/format.h>
#include <limits>

namespace tarvo::agent::api {

namespace {

    // How a value that does not fit is named in a description: by its kind
    // alone, since the value came from the service.
    std::string_view kind_of(nlohmann::json const& value)
    {
        switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer";
        case nlohmann::json::value_t::number_float:
            return "floating point";
        case nlohmann::json::value_t::string:
            return "string";
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "a value of another kind";
        }
    }

}

ReadError invalid_type(nlohmann::json const& value, std::string_view expected)
{
    return ReadError { fmt::format("invalid type: {}, expected {}", kind_of(value), expected) };
}

Result<std::int64_t, ReadError> read_integer(nlohmann::json const& value)
{
    // The reader keeps non-negative integers unsigned and anything with a
    // fraction or an exponent as floating point.
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return ReadError { "invalid value: integer too large, expected i64" };
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return invalid_type(value, "i64");
}

Result<std::string, ReadError> read_text(nlohmann::json const& value)
{
    if (!value.is_string())
        return invalid_type(value, "a string");
    return value.get<std::string>();
}

Result<bool, ReadError> read_boolean(nlohmann::json const& value)
{
    if (!value.is_boolean())
        return invalid_type(value, "a boolean");
    return value.get<bool>();
}

Result<nlohmann::json, ReadError> read_any(nlohmann::json const& value) { return value; }

Result<RecordFields, ReadError> RecordFields::open(
    nlohmann::json const& value, std::string_view record, std::initializer_list<FieldSpec> fields)
{
    RecordFields found;
    for (auto const& field : fields)
        found.m_keys.push_back(field.key);

    if (value.is_object()) {
        for (auto const& field : fields) {
            auto const it = value.find(field.key);
            if (it == value.end() && field.required)
                return ReadError { fmt::format("missing field `{}`", field.key) };
            found.m_values.push_back(it == value.end() ? nullptr : &*it);
        }
        return found;
    }

    if (value.is_array()) {
        std::size_t least = 0;
        std::size_t position = 0;
        for (auto const& field : fields) {
            ++position;
            if (field.required)
                least = position;
        }
        if (value.size() < least || value.size() > fields.size()) {
            return ReadError { fmt::format(
                "invalid length {}, expected struct {} with {} elements", value.size(), record, fields.size()) };
        }
        for (std::size_t index = 0; index < fields.size(); ++index)
            found.m_values.push_back(index < value.size() ? &value[index] : nullptr);
        return found;
    }

    return invalid_type(value, fmt::format("struct {}", record));
}

}
