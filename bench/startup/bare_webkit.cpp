// The yardstick for the start-up and idle benchmarks: a bare WebKitGTK
// window of the main window's size showing a static page much like the
// start page, or the page at BARE_WEBKIT_URL when that is set.

#include <cstdlib>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr char PAGE[] = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>bare</title>
<style>
html, body { height: 100%; margin: 0; }
body { display: flex; flex-direction: column; align-items: center; justify-content: center;
       font: 15px/1.5 sans-serif; background: #fff; color: #0a0a0a; }
.tile { width: 72px; height: 72px; border-radius: 16px; background: linear-gradient(#b07cff, #5b2ee6); }
</style></head>
<body><div class="tile"></div><h1>Bare</h1><p>Connecting…</p></body></html>)html";

}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    if (char const* url = std::getenv("BARE_WEBKIT_URL"))
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    else
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "about:blank");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}
