#pragma once

// What a page may ask of the person beyond its own view: script dialogs,
// printing, choosing a file and the desktop's clipboard. A window that
// nobody watches answers these itself.

#include "platform/shell.h"

#include <webkit2/webkit2.h>

namespace tarvo::platform::gtk {

// Main thread only. The view's dialogs, print requests and file choices go
// to `hook` instead of the engine's windows.
void answer_page_dialogs(WebKitWebView* view, std::function<bool(PageDialog const&)> hook);

// Main thread only, before the first page loads. The pages of `view`, whose
// scripts `scripts` holds, cannot reach the desktop's clipboard.
void keep_off_clipboard(WebKitWebView* view, WebKitUserContentManager* scripts);

}
