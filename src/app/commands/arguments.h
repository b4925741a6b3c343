#pragma once

// The named arguments of a page command, read out of the call's JSON object
// by key. A row of the command table lists them as `integer("tarvo")`,
// `text("mode")` or `optional(integer("tarvo"))`; each reads one key and
// fails with a sentence that names the key, the command and what was wrong.
// Keys are string literals: a row keeps only a view of them.

#include "base/result.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::app {

// A JSON number written as a whole number (no fraction, no exponent) in the
// signed 64-bit range.
struct IntegerArgument {
    using Value = std::int64_t;

    std::string_view key;

    Result<Value> read(nlohmann::json const& arguments, std::string_view command) const;
    Result<Value> read_present(nlohmann::json const& value, std::string_view command) const;
};

// A JSON string.
struct TextArgument {
    using Value = std::string;

    std::string_view key;

    Result<Value> read(nlohmann::json const& arguments, std::string_view command) const;
    Result<Value> read_present(nlohmann::json const& value, std::string_view command) const;
};

// A key that may be missing or hold null, which gives an empty value; a value
// that is there must still have the inner argument's type.
template<typename Inner> struct OptionalArgument {
    using Value = std::optional<typename Inner::Value>;

    Inner inner;

    Result<Value> read(nlohmann::json const& arguments, std::string_view command) const
    {
        auto const found = arguments.find(inner.key);
        if (found == arguments.end() || found->is_null())
            return Value {};
        auto value = inner.read_present(*found, command);
        if (value.is_error())
            return value.release_error();
        return Value { value.release_value() };
    }
};

constexpr IntegerArgument integer(std::string_view key) { return { key }; }
constexpr TextArgument text(std::string_view key) { return { key }; }
template<typename Inner> constexpr OptionalArgument<Inner> optional(Inner inner) { return { inner }; }

}
