#pragma once

// A window's sizes are those of its web view: what the window holds beside
// the view, the menu bar, is added to the window rather than taken from the
// view, also when it comes after the window is shown.

#include <gtk/gtk.h>

namespace tarvo::platform::gtk {

// Main thread only; lasts as long as the view.
void keep_view_size(GtkWidget* view);

}
