#pragma once

// The JavaScript texts that the agent browser runs in web pages, compiled in
// from scripts/*.js, and the functions that make a run's whole text from
// them. Slots in the templates are filled here, and only here, so that every
// value spliced into a script is written as JSON.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::agent::browser {

// The isolated script world that every script runs in: it shares the page's
// document, but the page's globals and prototypes stay in the page's own
// world, so a page cannot shape what the scripts see or answer.
inline constexpr char SCRIPT_WORLD[] = "tarvo-agent-browser";

// Wraps every script run; its slot @SCRIPT@ takes the run's text, which
// becomes the body of a function. The value of the wrapped script is always
// a JSON text made in the page: the answer, or {"__error": message}.
extern std::string_view const EVAL_WRAPPER;
// Defines tarvoDom (the standard getters and methods that the scripts use
// in place of the document's and the elements' own properties),
// tarvoNumbers (the element numbers of this document), tarvoOneLine,
// tarvoClean, tarvoIsPassword, tarvoRole, tarvoName, tarvoDescribe and
// tarvoFind. Begins with a line break.
extern std::string_view const PAGE_HELPERS;
extern std::string_view const READ_PAGE;
// Templates with the slot @REF@ (the element number); TYPE_INTO also has
// @TEXT@, @SUBMIT@ and @PASSWORD_APPROVED@.
extern std::string_view const CLICK_ELEMENT;
extern std::string_view const TYPE_INTO;
extern std::string_view const DESCRIBE_ELEMENT;

// `script` inside the wrapper, ready for the window shell.
std::string wrap_script(std::string_view script);

// The texts of one run, before wrapping: the helpers, a line break, then the
// step's own script with its slots filled.
std::string read_script();
std::string click_script(std::int64_t element);
// `text` goes in as a JSON string literal; text that is not UTF-8 has its
// bad bytes replaced by U+FFFD. The script refuses to type into a password
// field unless `password_approved`: the person saw the element as one and
// approved the step.
std::string type_script(std::int64_t element, std::string_view text, bool submit, bool password_approved = false);
std::string describe_script(std::int64_t element);

}
