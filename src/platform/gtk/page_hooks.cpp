#include "platform/gtk/page_hooks.h"

#include <cstring>

namespace tarvo::platform::gtk {

namespace {

    using Hook = std::function<bool(PageDialog const&)>;

    // The engine's clipboard works for any script that runs during a user
    // gesture, and every script that the program runs in a page counts as
    // one. The asynchronous clipboard API is switched off in the settings;
    // the editing commands that reach the clipboard are refused here, in
    // every frame, before any script of the page runs. The guard keeps
    // what it calls from the start, and the command is made text once, so
    // that the check and the engine see the same one whatever the page
    // defines later.
    constexpr char CLIPBOARD_GUARD[] = R"((() => {
    const apply = Reflect.apply;
    const toText = String;
    const lowerCase = String.prototype.toLowerCase;
    const prototype = Document.prototype;
    const described = Object.getOwnPropertyDescriptor(prototype, "execCommand");
    if (!described || typeof described.value !== "function")
        return;
    const execute = described.value;
    const guarded = {
        execCommand(command, showUI, value) {
            const name = toText(command);
            const lower = apply(lowerCase, name, []);
            if (lower === "copy" || lower === "cut" || lower === "paste")
                return false;
            return apply(execute, this, [name, showUI, value]);
        },
    }.execCommand;
    Object.defineProperty(prototype, "execCommand", {
        value: guarded,
        writable: described.writable,
        enumerable: described.enumerable,
        configurable: described.configurable,
    });
})();)";

    constexpr char ASYNC_CLIPBOARD_FEATURE[] = "AsyncClipboardAPI";

    Hook const& hook_of(gpointer data) { return *static_cast<Hook*>(data); }

    void connect(WebKitWebView* view, char const* signal, GCallback handler, Hook const& hook)
    {
        g_signal_connect_data(
            view, signal, handler, new Hook(hook), [](gpointer data, GClosure*) { delete static_cast<Hook*>(data); },
            GConnectFlags(0));
    }

    PageDialogKind kind_of(WebKitScriptDialogType type)
    {
        switch (type) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            return PageDialogKind::Question;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            return PageDialogKind::TextQuestion;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            return PageDialogKind::LeavePage;
        case WEBKIT_SCRIPT_DIALOG_ALERT:
        default:
            return PageDialogKind::Message;
        }
    }

    // Handled at once: the page's script, which waits for the answer, goes
    // on without a window being shown.
    gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
    {
        auto const type = webkit_script_dialog_get_dialog_type(dialog);
        char const* message = webkit_script_dialog_get_message(dialog);
        bool const yes = hook_of(data)(PageDialog { .kind = kind_of(type), .message = message ? message : "" });
        switch (type) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, yes ? TRUE : FALSE);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // A prompt whose text is never set answers null, as when the
            // person cancels it.
            if (yes) {
                char const* proposed = webkit_script_dialog_prompt_get_default_text(dialog);
                webkit_script_dialog_prompt_set_text(dialog, proposed ? proposed : "");
            }
            break;
        default:
            break;
        }
        return TRUE;
    }

    gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data)
    {
        // Handled without printing, or on to the engine's print window.
        return hook_of(data)(PageDialog { .kind = PageDialogKind::Print }) ? FALSE : TRUE;
    }

    gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data)
    {
        if (hook_of(data)(PageDialog { .kind = PageDialogKind::FileChoice }))
            return FALSE;
        // The page hears that no file was chosen.
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }

}

void answer_page_dialogs(WebKitWebView* view, Hook hook)
{
    connect(view, "script-dialog", G_CALLBACK(on_script_dialog), hook);
    connect(view, "print", G_CALLBACK(on_print), hook);
    connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), hook);
}

void keep_off_clipboard(WebKitWebView* view, WebKitUserContentManager* scripts)
{
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
        WebKitFeature* feature = webkit_feature_list_get(features, index);
        if (std::strcmp(webkit_feature_get_identifier(feature), ASYNC_CLIPBOARD_FEATURE) == 0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);

    WebKitUserScript* guard = webkit_user_script_new(CLIPBOARD_GUARD, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, guard);
    webkit_user_script_unref(guard);
}

}
