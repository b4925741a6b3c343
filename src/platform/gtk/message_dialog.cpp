// Message dialogs: a GtkMessageDialog that is not modal and is never run in
// a loop of its own, so neither the caller nor the main loop waits for it.
// The answer comes with the dialog's response signal. Also how every dialog
// of the program is attached to the application and to its window.

#include "platform/gtk/application.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/window.h"

#include <algorithm>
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

    void show_now(ShellApplication const& application, MessageDialog const& message, Asking* asking)
    {
        bool const two_buttons = message.confirm_button && message.cancel_button;
        // The text is set as plain text, never as markup. The dialog outlives
        // its window, which could otherwise take it away unanswered.
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags {}, message_type(message.kind),
            two_buttons ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s", message.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
        if (two_buttons) {
            gtk_dialog_add_button(GTK_DIALOG(dialog), message.cancel_button->c_str(), GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(GTK_DIALOG(dialog), message.confirm_button->c_str(), GTK_RESPONSE_ACCEPT);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        }
        gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
        application.attach_dialog(GTK_WINDOW(dialog));
        gtk_window_set_position(GTK_WINDOW(dialog),
            gtk_window_get_transient_for(GTK_WINDOW(dialog)) ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), asking);
        gtk_window_present(GTK_WINDOW(dialog));
    }

}

void ShellApplication::show_message(MessageDialog dialog, std::function<void(bool confirmed)> on_answer)
{
    auto* asking = new Asking { std::move(on_answer) };
    post_to_main([self = shared_from_this(), dialog = std::move(dialog), asking] { show_now(*self, dialog, asking); });
}

void ShellApplication::attach_dialog(GtkWindow* dialog) const
{
    gtk_window_set_application(dialog, m_gtk_application.get());
    gtk_window_set_transient_for(dialog, dialog_owner());
}

GtkWindow* ShellApplication::dialog_owner() const
{
    // The window a dialog belongs to is the focused one of the program's
    // windows, else the one focused last that is still shown: the
    // application lists its windows by when they last had the focus.
    for (GList* each = gtk_application_get_windows(m_gtk_application.get()); each; each = each->next) {
        auto* window = GTK_WINDOW(each->data);
        bool const ours = std::ranges::any_of(
            m_windows, [window](auto const& entry) { return entry.second->gtk_window() == window; });
        if (ours && gtk_widget_get_visible(GTK_WIDGET(window)))
            return window;
    }
    return nullptr;
}

}
