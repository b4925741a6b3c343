#include "agent/shell/shell.h"

#include "base/utf8.h"

#include <fmt/format.h>

namespace tarvo::agent::shell {

namespace {

    constexpr std::size_t MAX_CHARACTERS = 12'200;
    constexpr std::size_t KEPT_AT_EACH_END = 6'000;

}

std::string shorten(std::string_view text)
{
    std::size_t const count = utf8::count_scalars(text);
    if (count <= MAX_CHARACTERS)
        return std::string(text);
    auto const head = text.substr(0, utf8::offset_of_scalar(text, KEPT_AT_EACH_END));
    auto const tail = text.substr(utf8::offset_of_scalar(text, count - KEPT_AT_EACH_END));
    return fmt::format("{}\n[… {} characters cut …]\n{}", head, count - 2 * KEPT_AT_EACH_END, tail);
}

}
