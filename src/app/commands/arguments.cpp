#include "app/commands/arguments.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace tarvo::app {

namespace {

    using Json = nlohmann::json;

    // What a JSON value is, as the end of "must be …, not …".
    std::string_view kind_of(Json const& value)
    {
        switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "true or false";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        default:
            return "a number";
        }
    }

    Error wrong(std::string_view key, std::string_view command, std::string_view what)
    {
        return Error(fmt::format("The argument {} of {} {}.", key, command, what));
    }

    Json const* find(Json const& arguments, std::string_view key)
    {
        auto const found = arguments.find(key);
        return found == arguments.end() ? nullptr : &*found;
    }

}

Result<std::int64_t> IntegerArgument::read(Json const& arguments, std::string_view command) const
{
    auto const* value = find(arguments, key);
    if (!value)
        return wrong(key, command, "is missing");
    return read_present(*value, command);
}

Result<std::int64_t> IntegerArgument::read_present(Json const& value, std::string_view command) const
{
    constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
    auto const out_of_range
        = [&] { return wrong(key, command, fmt::format("must be a whole number from {} to {}", -MAX - 1, MAX)); };
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        // The reader keeps every number without a sign as unsigned, also
        // those beyond the signed range.
        auto const number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(MAX))
            return out_of_range();
        return static_cast<std::int64_t>(number);
    }
    case Json::value_t::number_float: {
        // A fraction or an exponent makes the reader keep a float, and so do
        // whole numbers too long for 64 bits.
        double const number = value.get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number)
            return wrong(key, command, "must be a whole number");
        // -2^63 itself would have been read as an integer, so a float equal
        // to it was rounded from a number beyond the range.
        constexpr double LIMIT = 9223372036854775808.0; // 2^63
        if (number <= -LIMIT || number >= LIMIT)
            return out_of_range();
        return wrong(key, command, "must be a whole number written without a fraction or an exponent");
    }
    default:
        return wrong(key, command, fmt::format("must be a whole number, not {}", kind_of(value)));
    }
}

Result<std::string> TextArgument::read(Json const& arguments, std::string_view command) const
{
    auto const* value = find(arguments, key);
    if (!value)
        return wrong(key, command, "is missing");
    return read_present(*value, command);
}

Result<std::string> TextArgument::read_present(Json const& value, std::string_view command) const
{
    if (!value.is_string())
        return wrong(key, command, fmt::format("must be a string, not {}", kind_of(value)));
    return value.get<std::string>();
}

}
