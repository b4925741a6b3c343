#pragma once

#include "platform/gtk/object_ref.h"

#include <webkit2/webkit2.h>

namespace tarvo::platform::gtk {

class ShellApplication;

// The one web context of the program: the built-in scheme, the bridge
// scheme and the hand-over of downloads to their windows.
ObjectRef<WebKitWebContext> make_web_context(ShellApplication& application);

}
