#include "platform/gtk/web_context.h"

#include "base/log.h"
#include "config/built_in_origin.h"
#include "platform/gtk/application.h"
#include "platform/gtk/built_in_scheme.h"
#include "platform/gtk/window.h"
#include "platform/gtk/xdg_folders.h"

namespace tarvo::platform::gtk {

namespace {

    // The default store keeps what a person expects a browser to keep
    // (cookies, site storage, caches), so a sign-in to the web app lasts
    // from one run to the next. Private windows make a store of their own in
    // memory (the view's "is-ephemeral") and never touch this one.
    ObjectRef<WebKitWebsiteDataManager> make_data_manager(ShellApplication& application)
    {
        auto data = application.app_data_dir();
        if (data.is_error()) {
            tarvo::report("[tarvo-ai] website data is kept for this run only: {}", data.error().message);
            return ObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
        }
        // A folder of its own beside the program's files.
        auto const data_folder = data.value() / WEB_DATA_FOLDER;
        // A relative XDG_CACHE_HOME counts as none, as for the other folders.
        auto const cache_base = base_folder(g_getenv("XDG_CACHE_HOME"), home_folder(g_get_home_dir()), ".cache");
        auto const cache_folder
            = cache_base ? *cache_base / application.context().identity.identifier : data_folder / "cache";
        auto manager = ObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr));
        // Sign-in cookies are for this person's eyes only.
        std::error_code ignored;
        if (std::filesystem::create_directories(data_folder, ignored))
            std::filesystem::permissions(data_folder, std::filesystem::perms::owner_all, ignored);
        // Without a store of their own, cookies live in memory only.
        auto const cookies = data_folder / "cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
            cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        return manager;
    }

}

ObjectRef<WebKitWebContext> make_web_context(ShellApplication& application)
{
    auto const data_manager = make_data_manager(application);
    auto context
        = ObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));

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
            // A download that no window of ours takes is refused: left alone,
            // WebKit would save it in the Downloads folder under a name that
            // may be taken.
            if (auto window = application->window_for_view(webkit_download_get_web_view(download)))
                window->take_download(download);
            else
                webkit_download_cancel(download);
        }),
        &application);
    return context;
}

}
