#pragma once

// The command bridge: pages POST to ipc://localhost/<command> with a JSON
// body. A call is checked against the grants (window label and page origin)
// before any dispatcher sees it, and each call gets exactly one answer.

#include "config/permissions.h"

#include <set>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace tarvo::platform::gtk {

class ShellApplication;

class CommandBridge {
public:
    CommandBridge(ShellApplication& application, std::vector<config::ResolvedGrant> const& grants);

    void add(config::ResolvedGrant grant);
    // Whether some grant names the window, which then gets the page script.
    bool covers_window(std::string_view label) const;

    // The handler of the bridge scheme; main thread.
    void handle(WebKitURISchemeRequest* request);

    // Defines the frozen `window.__TARVO_SHELL__` before any page script.
    static std::string const& page_script();

private:
    ShellApplication& m_application;
    config::CommandAccess m_access;
    std::set<std::string, std::less<>> m_window_labels;
};

}
