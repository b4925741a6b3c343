#include "e2e/linked_service.h"

#include "config/app_identifier.h"
#include "support/free_port.h"

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tarvo::e2e {

int serve_linked(service::StandInService& service, Session& session, std::string const& token)
{
    service::register_web_app(service);
    service::register_device_protocol(service);
    service.devices().add_device(token, {});
    // The server starts on a free port, and that same port is used for both origins below.
    int const port = service.start(testing::free_port());
    session.set("TARVO_AI_URL", service.base_url());
    // Another origin of the same server, trusted to stay in the window.
    session.set("TARVO_AUTH_URL", fmt::format("http://localhost:{}/", port));

    auto const folder = session.data_folder() / config::APP_IDENTIFIER;
    std::filesystem::create_directories(folder);
    // The token is written with no trailing newline; chmod then makes the file owner-only.
    std::ofstream(folder / "device-token") << token;
    ::chmod((folder / "device-token").c_str(), 0600);
    return port;
}

bool f10_opens_no_menu(XDisplay& x, service::StandInService const& service, XWindowId window)
{
    auto const loads = [&] { return service.requests_to("/"); };
    int const before = loads();
    x.press_keys(window, { "F10", "Control_L+r" });
    // One more load of "/" within 30 seconds shows that both keys were handled; only then are the
    // open menus counted.
    return eventually([&] { return loads() == before + 1; }, 30000) && x.open_menus() == 0;
}

XWindowId approval_window_armed(XDisplay& x, Session const& session, int timeout_ms, bool dark)
{
    auto const window = x.wait_for_visible("Approve a step \u2014 Tarvo AI", timeout_ms);
    EXPECT_TRUE(window) << session.stderr_text();
    if (!window)
        return 0;
    auto const button_awake = [&] {
        int const run = dark ? x.longest_light_run(*window) : x.longest_dark_run(*window);
        // The pill's 40 to 200 pixels rule out both an unpainted window, which is one colour all
        // across, and thin strokes of text.
        return run >= 40 && run < 200;
    };
    EXPECT_TRUE(eventually(button_awake, timeout_ms));
    return *window;
}

void screenshot(Session const& session, std::string const& name)
{
    auto const command = fmt::format("import -display {} -window root '{}.png' 2>/dev/null", session.display(), name);
    // Errors from the command are discarded, so a failure shows only the command line that was
    // run.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}
