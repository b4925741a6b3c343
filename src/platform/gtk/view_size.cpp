#include "platform/gtk/view_size.h"

#include <utility>

namespace tarvo::platform::gtk {

namespace {

    struct Extent {
        int width { 0 };
        int height { 0 };
    };

    struct ViewSize {
        GtkWidget* view { nullptr };
        // The room the window gave to what is beside the view, as last seen.
        Extent beside;
        // What the window still has to grow by.
        Extent growth;
        guint resize_source { 0 };

        ~ViewSize()
        {
            if (resize_source)
                g_source_remove(resize_source);
        }
    };

    gboolean resize_window(gpointer data)
    {
        auto& size = *static_cast<ViewSize*>(data);
        size.resize_source = 0;
        Extent const growth = std::exchange(size.growth, {});
        GtkWidget* toplevel = gtk_widget_get_toplevel(size.view);
        if (!GTK_IS_WINDOW(toplevel))
            return G_SOURCE_REMOVE;
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(toplevel), &width, &height);
        gtk_window_resize(GTK_WINDOW(toplevel), width + growth.width, height + growth.height);
        return G_SOURCE_REMOVE;
    }

    void on_view_allocated(GtkWidget* view, GdkRectangle* allocation, gpointer data)
    {
        auto& size = *static_cast<ViewSize*>(data);
        GtkWidget* toplevel = gtk_widget_get_toplevel(view);
        if (!GTK_IS_WINDOW(toplevel))
            return;
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(toplevel), &width, &height);
        Extent const beside { width - allocation->width, height - allocation->height };
        // A window held below its minimum gives the view more than it has.
        if (beside.width < 0 || beside.height < 0)
            return;
        Extent const before = std::exchange(size.beside, beside);
        size.growth.width += beside.width - before.width;
        size.growth.height += beside.height - before.height;
        if ((size.growth.width == 0 && size.growth.height == 0) || size.resize_source)
            return;
        // GTK drops a resize asked for while it allocates the window.
        size.resize_source = g_idle_add(resize_window, &size);
    }

}

void keep_view_size(GtkWidget* view)
{
    auto* size = new ViewSize { .view = view };
    g_signal_connect_data(
        view, "size-allocate", G_CALLBACK(on_view_allocated), size,
        [](gpointer data, GClosure*) { delete static_cast<ViewSize*>(data); }, GConnectFlags(0));
}

}
