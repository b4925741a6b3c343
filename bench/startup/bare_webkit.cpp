// The yardstick for the start-up and idle benchmarks: a bare WebKitGTK
// window of the main window's size showing a page that does what the start
// page does (its markup, style sheet and mark from ui/, and a script that
// shows the offline text once a probe of a closed port fails), or the page
// at BARE_WEBKIT_URL when that is set. It has none of the program's own
// set-up: no menu bar, user scripts, built-in scheme or agent.

#include <cstdlib>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr char PAGE[] = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<title>bare</title>
<link rel="stylesheet" href="start.css">
</head>
<body>
<main class="start">
<img class="start__mark" src="mark.svg" width="72" height="72" alt="">
<h1>Bare</h1>
<p id="status" class="start__status" role="status">Connecting…</p>
<button id="retry" class="start__retry" type="button" hidden>Try again</button>
</main>
<script src="file://)html" BARE_SCRIPT R"html("></script>
</body>
</html>)html";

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
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "file://" UI_FOLDER "/");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}
