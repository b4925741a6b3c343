#pragma once

// The rules by which the service's answers are read into records: a record is
// a JSON object (keys matched exactly, unknown keys ignored) or a JSON array of
// its field values in field order, the defaulted trailing ones optional.
// Defaulted fields may be absent but never null; integers must be JSON
// integers in the signed 64-bit range.

#include "agent/api/json_text.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::agent::api {

struct FieldSpec {
    std::string_view key;
    bool required;
};

// "invalid type: string, expected i64" and the like.
ReadError invalid_type(nlohmann::json const& value, std::string_view expected);

Result<std::int64_t, ReadError> read_integer(nlohmann::json const& value);
Result<std::string, ReadError> read_text(nlohmann::json const& value);
Result<bool, ReadError> read_boolean(nlohmann::json const& value);
Result<nlohmann::json, ReadError> read_any(nlohmann::json const& value);

// The values of one record's fields, found by key or by position. A required
// field is present once `open` succeeds.
class RecordFields {
public:
    // `record` names the record in descriptions, as "struct Call".
    static Result<RecordFields, ReadError> open(
        nlohmann::json const& value, std::string_view record, std::initializer_list<FieldSpec> fields);

    // Reads field `index` with `read`; an absent defaulted field gives the
    // type's empty value (0, false, "", null), which is every default here.
    template<typename T>
    Result<T, ReadError> get(std::size_t index, Result<T, ReadError> (*read)(nlohmann::json const&)) const
    {
        if (!m_values[index])
            return T {};
        auto result = read(*m_values[index]);
        if (result.is_error())
            return ReadError { result.error().description + " at `" + std::string(m_keys[index]) + "`" };
        return result;
    }

    // Reads a required field that is itself a record; its own description
    // already says what is wrong.
    template<typename T>
    Result<T, ReadError> nested(std::size_t index, Result<T, ReadError> (*read)(nlohmann::json const&)) const
    {
        return read(*m_values[index]);
    }

private:
    std::vector<std::string_view> m_keys;
    std::vector<nlohmann::json const*> m_values;
};

}
