// The element number of a click or typing step, as the assistant writes it.

#include "agent/browser/browser.h"
#include "base/utf8.h"

#include <limits>

namespace tarvo::agent::browser {

namespace {

    constexpr char BAD_REFERENCE[] = "Give the element's number from the page, like 12.";

    // A signed decimal integer: an optional sign, then digits only.
    std::optional<std::int64_t> decimal(std::string_view text)
    {
        bool negative = false;
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        if (text.empty())
            return std::nullopt;
        // Gathered as a negative number, whose range is the wider one.
        std::int64_t value = 0;
        constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
        for (char const c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            int const digit = c - '0';
            if (value < (lowest + digit) / 10)
                return std::nullopt;
            value = value * 10 - digit;
        }
        if (negative)
            return value;
        if (value == lowest)
            return std::nullopt;
        return -value;
    }

    std::optional<std::int64_t> number(Json const& ref)
    {
        if (ref.is_number_unsigned()) {
            auto const value = ref.get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(value);
        }
        if (ref.is_number_integer())
            return ref.get<std::int64_t>();
        if (!ref.is_string())
            return std::nullopt;
        auto text = utf8::trim(ref.get_ref<std::string const&>());
        auto const bracket = [](char c) { return c == '[' || c == ']'; };
        while (!text.empty() && bracket(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && bracket(text.back()))
            text.remove_suffix(1);
        return decimal(text);
    }

}

Result<std::int64_t> reference(Json const& arguments)
{
    if (!arguments.is_object())
        return Error(BAD_REFERENCE);
    auto const ref = arguments.find("ref");
    if (ref == arguments.end())
        return Error(BAD_REFERENCE);
    auto const value = number(*ref);
    if (!value || *value < 1)
        return Error(BAD_REFERENCE);
    return *value;
}

}
