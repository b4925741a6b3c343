#include "agent/mode.h"

namespace tarvo::agent {

std::string_view mode_text(Mode mode)
{
    switch (mode) {
    case Mode::Chat:
        return "chat";
    case Mode::Auto:
        return "auto";
    case Mode::Manual:
        return "manual";
    }
    return "auto";
}

std::optional<Mode> parse_mode(std::string_view text)
{
    for (auto const mode : { Mode::Chat, Mode::Auto, Mode::Manual }) {
        if (text == mode_text(mode))
            return mode;
    }
    return std::nullopt;
}

int strictness(Mode mode)
{
    switch (mode) {
    case Mode::Chat:
        return 2;
    case Mode::Manual:
        return 1;
    case Mode::Auto:
        return 0;
    }
    return 0;
}

Mode stricter(Mode a, Mode b) { return strictness(b) > strictness(a) ? b : a; }

}
