// The desktop's folder picker. The dialog is shown without a nested loop:
// the main thread goes on with its events, and the answer comes with the
// dialog's response signal to the thread that waits for it.

#include "platform/gtk/application.h"
#include "platform/gtk/main_loop.h"

#include <future>
#include <gtk/gtk.h>

namespace tarvo::platform::gtk {

namespace {

    struct Picking {
        std::promise<std::optional<PickedFolder>> answer;
    };

    std::optional<PickedFolder> chosen_folder(GtkFileChooser* chooser)
    {
        GFile* file = gtk_file_chooser_get_file(chooser);
        if (!file)
            return std::nullopt;
        PickedFolder folder;
        if (char* path = g_file_get_path(file)) {
            folder.path = std::filesystem::path(path);
            g_free(path);
        } else if (char* address = g_file_get_uri(file)) {
            folder.address = std::string(address);
            g_free(address);
        }
        g_object_unref(file);
        return folder;
    }

    void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
    {
        auto* picking = static_cast<Picking*>(data);
        std::optional<PickedFolder> picked;
        if (response == GTK_RESPONSE_ACCEPT)
            picked = chosen_folder(GTK_FILE_CHOOSER(dialog));
        picking->answer.set_value(std::move(picked));
        delete picking;
        g_object_unref(dialog);
    }

}

Result<std::optional<PickedFolder>> ShellApplication::pick_folder(std::string const& title)
{
    if (is_main_thread())
        return Error("The folder picker can't be shown from the main thread.");
    auto* picking = new Picking;
    auto answer = picking->answer.get_future();
    post_to_main([self = shared_from_this(), picking, title] {
        // Above the window it was asked from, as the program's other dialogs.
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            title.c_str(), self->dialog_owner(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
        // The dialog holds its own reference until it answers.
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), picking);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    return answer.get();
}

}
