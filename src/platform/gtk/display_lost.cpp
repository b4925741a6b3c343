#include "platform/gtk/display_lost.h"

#include <gdk/gdk.h>
#include <unistd.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tarvo::platform::gtk {

namespace {

    std::function<void()>& ending_for_lost_display()
    {
        static std::function<void()> ending;
        return ending;
    }

#ifdef GDK_WINDOWING_X11
    // Xlib ends the process once this returns; with nothing to call, so does this.
    int on_io_error(Display*)
    {
        if (auto const& ending = ending_for_lost_display())
            ending();
        _exit(1);
    }
#endif

}

void when_display_lost(std::function<void()> ending)
{
#ifdef GDK_WINDOWING_X11
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        return;
    ending_for_lost_display() = std::move(ending);
    XSetIOErrorHandler(on_io_error);
#else
    (void)ending;
#endif
}

}
