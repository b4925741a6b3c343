// Message dialogs: a GtkMessageDialog that is not modal and is never run in
// a loop of its own, so neither the caller nor the main loop waits for it.
// The answer comes with the dialog's response signal.

#include "platform/gtk/application.h"
#include "platform/gtk/main_loop.h"

#include <gtk/gtk.h>

namespace tarvo::platform::gtk {

namespace {

    struct Asking {
        std::function<void(bool)> on_answer;
    };

    GtkMessageType message_type(MessageKind kind)
    {
        switch (kind) {
        case MessageKind::Warning:
            return GTK_MESSAGE_WARNING;
        case MessageKind::Error:
            return GTK_MESSAGE_ERROR;
        case MessageKind::Info:
            break;
        }
        return GTK_MESSAGE_INFO;
    }

    void on_response(GtkDialog* dialog, gint response, gpointer data)
    {
        auto* asking = static_cast<Asking*>(data);
        // Disconnect first: destroying the dialog must not answer again.
        g_signal_handlers_disconnect_by_data(dialog, data);
        gtk_widget_destroy(GTK_WIDGET(dialog));
        bool const confirmed = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK;
        if (asking->on_answer)
            asking->on_answer(confirmed);
        delete asking;
    }

    void show_now(MessageDialog const& message, Asking* asking)
    {
        bool const two_buttons = message.confirm_button && message.cancel_button;
        // The text is set as plain text, never as markup.
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(message.kind),
            two_buttons ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s", message.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
        if (two_buttons) {
            gtk_dialog_add_button(GTK_DIALOG(dialog), message.cancel_button->c_str(), GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(GTK_DIALOG(dialog), message.confirm_button->c_str(), GTK_RESPONSE_ACCEPT);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        }
        gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), asking);
        gtk_window_present(GTK_WINDOW(dialog));
    }

}

void ShellApplication::show_message(MessageDialog dialog, std::function<void(bool confirmed)> on_answer)
{
    auto* asking = new Asking { std::move(on_answer) };
    post_to_main([dialog = std::move(dialog), asking] { show_now(dialog, asking); });
}

}
