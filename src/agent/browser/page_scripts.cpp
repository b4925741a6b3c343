/*
 * Builds the scripts the browser runs in its page by filling the templates' @NAME@ slots. Element
 * numbers and booleans go in as JavaScript literals and the typed text as an escaped string
 * literal. Every script but the wrapper has the page helpers placed before it, and wrap_script
 * inserts its script as raw code.
 */
#include "agent/browser/page_scripts.h"

#include <fmt/format.h>
#include <map>
#include <nlohmann/json.hpp>

namespace tarvo::agent::browser {

namespace {

    // One pass over the template: a value is never searched for slots, so a
    // text that holds "@SUBMIT@" stays a text.
    std::string fill(std::string_view text, std::map<std::string_view, std::string> const& slots)
    {
        std::string filled;
        filled.reserve(text.size());
        std::size_t position = 0;
        while (position < text.size()) {
            auto const start = text.find('@', position);
            // An unpaired '@' ends the search, and the remainder is copied as it is.
            if (start == std::string_view::npos)
                break;
            auto const end = text.find('@', start + 1);
            if (end == std::string_view::npos)
                break;
            auto const slot = slots.find(text.substr(start, end - start + 1));
            if (slot == slots.end()) {
                // Not a slot: copy up to this '@' and search again from just after it, so in
                // "a@b@REF@" the second '@' can still open @REF@.
                filled.append(text.substr(position, start + 1 - position));
                position = start + 1;
                continue;
            }
            filled.append(text.substr(position, start - position));
            filled.append(slot->second);
            position = end + 1;
        }
        filled.append(text.substr(position));
        return filled;
    }

    // ASCII only: every other character as a \u escape, which JavaScript
    // reads the same way; no line separator can end the literal early.
    std::string string_literal(std::string_view text)
    {
        // Ill-formed UTF-8 becomes U+FFFD rather than an exception.
        return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    }

    std::string with_helpers(std::string_view script) { return fmt::format("{}\n{}", PAGE_HELPERS, script); }

}

std::string wrap_script(std::string_view script) { return fill(EVAL_WRAPPER, { { "@SCRIPT@", std::string(script) } }); }

std::string read_script() { return with_helpers(READ_PAGE); }

std::string click_script(std::int64_t element)
{
    return with_helpers(fill(CLICK_ELEMENT, { { "@REF@", std::to_string(element) } }));
}

std::string type_script(std::int64_t element, std::string_view text, bool submit, bool password_approved)
{
    return with_helpers(fill(TYPE_INTO,
        {
            { "@REF@", std::to_string(element) },
            { "@TEXT@", string_literal(text) },
            { "@SUBMIT@", submit ? "true" : "false" },
            { "@PASSWORD_APPROVED@", password_approved ? "true" : "false" },
        }));
}

std::string describe_script(std::int64_t element)
{
    return with_helpers(fill(DESCRIBE_ELEMENT, { { "@REF@", std::to_string(element) } }));
}

}
