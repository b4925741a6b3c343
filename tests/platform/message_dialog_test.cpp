#include "platform/shell_host.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <optional>
#include <thread>

namespace tarvo::testing {
namespace {

    // The message dialogs on screen, newest last.
    std::vector<GtkMessageDialog*> message_dialogs()
    {
        std::vector<GtkMessageDialog*> dialogs;
        GList* windows = gtk_window_list_toplevels();
        for (GList* each = windows; each; each = each->next) {
            if (GTK_IS_MESSAGE_DIALOG(each->data) && gtk_widget_get_visible(GTK_WIDGET(each->data)))
                dialogs.push_back(GTK_MESSAGE_DIALOG(each->data));
        }
        g_list_free(windows);
        return dialogs;
    }

    // The labels of the dialog's buttons for these responses; "" for none.
    std::vector<std::string> button_labels(GtkMessageDialog* dialog, std::vector<GtkResponseType> const& responses)
    {
        std::vector<std::string> labels;
        for (auto const response : responses) {
            GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
            labels.emplace_back(button && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : "");
        }
        return labels;
    }

    struct Answer {
        std::optional<bool> confirmed;
        bool on_main_thread { false };
    };

    GtkMessageDialog* show(platform::MessageDialog dialog, Answer& answer, bool from_another_thread)
    {
        auto& application = *host().application;
        auto const before = message_dialogs().size();
        auto const ask = [&] {
            application.show_message(dialog, [&answer, &application](bool confirmed) {
                answer.confirmed = confirmed;
                answer.on_main_thread = application.on_main_thread();
            });
        };
        if (from_another_thread)
            std::thread(ask).join();
        else
            ask();
        // The caller never waits for the dialog: it is not even shown yet.
        EXPECT_EQ(message_dialogs().size(), before);
        EXPECT_TRUE(pump_until([&] { return message_dialogs().size() == before + 1; }));
        return message_dialogs().empty() ? nullptr : message_dialogs().back();
    }

    TEST(MessageDialog, TwoButtonsOfTheirOwnWording)
    {
        Answer answer;
        auto* dialog = show(
            platform::MessageDialog {
                .title = "Update ready",
                .text = "<b>plain</b> text",
                .kind = platform::MessageKind::Info,
                .confirm_button = "Restart Now",
                .cancel_button = "Later",
            },
            answer, true);
        ASSERT_TRUE(dialog);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Update ready");
        EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        EXPECT_EQ(button_labels(dialog, { GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT, GTK_RESPONSE_OK }),
            (std::vector<std::string> { "Later", "Restart Now", "" }));
        GtkMessageType type;
        g_object_get(dialog, "message-type", &type, nullptr);
        EXPECT_EQ(type, GTK_MESSAGE_INFO);
        gchar* secondary = nullptr;
        gboolean markup = TRUE;
        g_object_get(dialog, "secondary-text", &secondary, "secondary-use-markup", &markup, nullptr);
        EXPECT_STREQ(secondary, "<b>plain</b> text");
        EXPECT_FALSE(markup);
        g_free(secondary);

        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        ASSERT_TRUE(pump_until([&] { return answer.confirmed.has_value(); }));
        EXPECT_TRUE(*answer.confirmed);
        EXPECT_TRUE(answer.on_main_thread);
        EXPECT_TRUE(message_dialogs().empty());
    }

    TEST(MessageDialog, CancelledOrDismissedAnswersNo)
    {
        for (auto const response : { GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT }) {
            Answer answer;
            auto* dialog = show(
                platform::MessageDialog {
                    .title = "Update ready",
                    .text = "text",
                    .confirm_button = "Restart Now",
                    .cancel_button = "Later",
                },
                answer, false);
            ASSERT_TRUE(dialog);
            gtk_dialog_response(GTK_DIALOG(dialog), response);
            ASSERT_TRUE(pump_until([&] { return answer.confirmed.has_value(); }));
            EXPECT_FALSE(*answer.confirmed) << response;
        }
    }

    TEST(MessageDialog, ALoneOkButton)
    {
        Answer answer;
        auto* dialog = show(
            platform::MessageDialog {
                .title = "Update check failed",
                .text = "text",
                .kind = platform::MessageKind::Warning,
            },
            answer, true);
        ASSERT_TRUE(dialog);
        auto const labels = button_labels(dialog, { GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT });
        EXPECT_NE(labels[0], "");
        EXPECT_EQ(labels[1], "");
        EXPECT_EQ(labels[2], "");
        GtkMessageType type;
        g_object_get(dialog, "message-type", &type, nullptr);
        EXPECT_EQ(type, GTK_MESSAGE_WARNING);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        ASSERT_TRUE(pump_until([&] { return answer.confirmed.has_value(); }));
        EXPECT_TRUE(*answer.confirmed);
    }

}
}
