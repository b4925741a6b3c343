#include "platform/gtk/web_context.h"

#include "config/built_in_origin.h"
#include "platform/gtk/application.h"
#include "platform/gtk/built_in_scheme.h"
#include "platform/gtk/window.h"

namespace tarvo::platform::gtk {

ObjectRef<WebKitWebContext> make_web_context(ShellApplication& application)
{
    auto context = ObjectRef<WebKitWebContext>::adopt(webkit_web_context_new());

    webkit_web_context_register_uri_scheme(
        context.get(), config::BUILT_IN_SCHEME,
        [](WebKitURISchemeRequest* request, gpointer data) {
            serve_built_in(request, static_cast<ShellApplication*>(data)->context());
        },
        &application, nullptr);
    webkit_web_context_register_uri_scheme(
        context.get(), config::BRIDGE_SCHEME,
        [](WebKitURISchemeRequest* request, gpointer data) {
            static_cast<ShellApplication*>(data)->bridge().handle(request);
        },
        &application, nullptr);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    // Built-in pages are a secure context that may fetch the service and the
    // bridge; remote pages may not load them ("local").
    webkit_security_manager_register_uri_scheme_as_secure(security, config::BUILT_IN_SCHEME);
    webkit_security_manager_register_uri_scheme_as_local(security, config::BUILT_IN_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::BUILT_IN_SCHEME);
    // The bridge is reached by fetch from built-in and https pages alike.
    webkit_security_manager_register_uri_scheme_as_secure(security, config::BRIDGE_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::BRIDGE_SCHEME);

    g_signal_connect(context.get(), "download-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
            auto* application = static_cast<ShellApplication*>(data);
            if (auto window = application->window_for_view(webkit_download_get_web_view(download)))
                window->take_download(download);
        }),
        &application);
    return context;
}

}
