/*
 * Filters a URL by scheme and hands it to the system opener without waiting.
 */
#include "app/links.h"

#include "base/log.h"
#include "base/url/url.h"
#include "platform/shell.h"

namespace tarvo::app {

void open_outside(std::string const& address)
{
    auto const parsed = url::parse(address);
    if (parsed.is_error())
        return;
    auto const& scheme = parsed.value().scheme();
    if (scheme != "http" && scheme != "https" && scheme != "mailto")
        return;

    // The parser's href, not the raw input, is what gets opened and logged; the callback captures
    // its own copy because it may run after this function returns.
    auto const& text = parsed.value().href();
    platform::open_with_system(text, [text](Result<void> opened) {
        if (opened.is_error())
            report("[links] could not open {}: {}", text, opened.error().message);
    });
}

}
