#pragma once

#include "platform/gtk/object_ref.h"

#include <webkit2/webkit2.h>

namespace tarvo::platform::gtk {

class ShellApplication;

// Where the default data store keeps cookies and site storage, under the
// application data folder.
inline constexpr char WEB_DATA_FOLDER[] = "web";

// The one web context of the program: the default data store (kept on disk),
// the built-in scheme, the bridge scheme and the hand-over of downloads to
// their windows.
ObjectRef<WebKitWebContext> make_web_context(ShellApplication& application);

}
