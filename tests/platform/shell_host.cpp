#include "platform/shell_host.h"

#include "config/app_context.h"
#include "platform/gtk/window.h"
#include "platform/host_modes.h"
#include "platform/test_assets.h"
#include "support/free_port.h"
#include "support/main_context.h"
#include "support/private_home.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>
#include <unistd.h>

namespace tarvo::testing {

namespace {

    ShellHost g_host;

    // The pages of the "remote" service on loopback.
    void serve_remote_pages(httplib::Server& server)
    {
        server.Get("/page.html", [](httplib::Request const&, httplib::Response& response) {
            response.set_content("<!doctype html><title>remote</title><p>remote page</p>", "text/html");
        });
        server.Get("/framed.html", [](httplib::Request const& request, httplib::Response& response) {
            // A frame of the other origin of the same server, which reports what
            // the bridge told it.
            response.set_content(fmt::format("<!doctype html><script>window.addEventListener('message', (event) => "
                                             "{{ window.frameResult = event.data; }});</script>"
                                             "<iframe src=\"{}/frame-call.html\"></iframe>",
                                     request.get_param_value("other")),
                "text/html");
        });
        server.Get("/self-driven.html", [](httplib::Request const& request, httplib::Response& response) {
            // Without anybody's click: a frame of the other origin, a pop-up
            // and a navigation away, all by the page's own script.
            auto const other = request.get_param_value("other");
            response.set_content(fmt::format("<!doctype html><iframe src=\"{0}/page.html\"></iframe><script>"
                                             "window.open('{0}/pop-up.html');"
                                             "setTimeout(() => {{ location.href = '{0}/forbidden.html'; }}, 200);"
                                             "</script>",
                                     other),
                "text/html");
        });
        server.Get("/frame-call.html", [](httplib::Request const&, httplib::Response& response) {
            response.set_content(
                "<!doctype html><script>fetch('ipc://localhost/echo', { method: 'POST', headers: { 'Content-Type': "
                "'application/json' }, body: '{}' }).then(async (answer) => parent.postMessage({ status: "
                "answer.status, "
                "text: await answer.text() }, '*'), (error) => parent.postMessage({ status: 0, text: String(error) }, "
                "'*'));</script>",
                "text/html");
        });
        server.Get("/caught-frames.html", [](httplib::Request const& request, httplib::Response& response) {
            // Frames of every kind go to addresses of the scheme TO, each in
            // its own way; once the three with a script have tried, the
            // page's own script goes there too.
            auto const to = request.get_param_value("to");
            response.set_content(
                fmt::format("<!doctype html>"
                            // Before the frames: a srcdoc frame's script may run
                            // before the rest of the page is parsed.
                            "<script>let tried = 0; addEventListener('message', () => {{ if (++tried === 3) "
                            "setTimeout(() => {{ location.href = '{0}://main?script'; }}, 300); }});</script>"
                            "<iframe src=\"data:text/html,<script>parent.postMessage('data', '*'); "
                            "location.href = '{0}://frame?data';</script>\"></iframe>"
                            "<iframe src=\"/caught-frame.html?to={0}\"></iframe>"
                            "<iframe srcdoc=\"<script>parent.postMessage('srcdoc', '*'); "
                            "location.href = '{0}://frame?srcdoc';</script>\"></iframe>"
                            "<iframe src=\"{0}://frame?source\"></iframe>"
                            "<iframe src=\"/redirect-to?to={0}%3A%2F%2Fframe%3Fredirect\"></iframe>",
                    to),
                "text/html");
        });
        server.Get("/caught-frame.html", [](httplib::Request const& request, httplib::Response& response) {
            response.set_content(fmt::format("<!doctype html><script>parent.postMessage('same', '*'); "
                                             "location.href = '{}://frame?same-origin';</script>",
                                     request.get_param_value("to")),
                "text/html");
        });
        server.Get("/redirect-to", [](httplib::Request const& request, httplib::Response& response) {
            // To the address TO (percent-encoded).
            response.set_redirect(request.get_param_value("to"), 302);
        });
        server.Get("/broken.bin", [](httplib::Request const&, httplib::Response& response) {
            // Promises a megabyte, sends a little and drops the connection.
            response.set_header("Content-Disposition", "attachment; filename=\"broken.bin\"");
            response.set_content_provider(
                1024 * 1024, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset > 0)
                        return false;
                    std::string const part(4096, 'x');
                    sink.write(part.data(), part.size());
                    return true;
                });
        });
        server.Get("/slow.html", [](httplib::Request const&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            response.set_content("<!doctype html><title>slow</title><p>slow page</p>", "text/html");
        });
        server.Get("/leaves-for-a-file.html", [](httplib::Request const&, httplib::Response& response) {
            // Its own script, with no act of anyone, goes where the engine
            // ends the page's process.
            response.set_content("<!doctype html><title>leaving</title><script>setTimeout(() => "
                                 "{ location.href = '/redirect-to?to=file%3A%2F%2F%2Fetc%2Fpasswd'; }, 100);</script>",
                "text/html");
        });
        server.Get("/report.pdf", [](httplib::Request const&, httplib::Response& response) {
            response.set_header("Content-Disposition", "attachment; filename=\"report.pdf\"");
            response.set_content("%PDF-1.4 test report", "application/pdf");
        });
    }

}

ShellHost& host() { return g_host; }

bool pump_until(std::function<bool()> const& done, std::chrono::milliseconds timeout)
{
    return loop_until(done, timeout);
}

void pump_for(std::chrono::milliseconds duration)
{
    pump_until([] { return false; }, duration);
}

Result<platform::Json> evaluate(platform::Window& window, std::string const& script)
{
    std::optional<Result<platform::Json>> outcome;
    window.evaluate_script(script, [&](Result<platform::Json> result) { outcome = std::move(result); });
    if (!pump_until([&] { return outcome.has_value(); }))
        return Error("the script gave no answer in time");
    return std::move(*outcome);
}

bool wait_for_page(platform::Window& window, std::string const& url_prefix)
{
    // The view names its next page as soon as the load starts; the document
    // says when it is really there.
    return pump_until([&] {
        auto state = evaluate(window, "document.readyState === 'complete' ? location.href : ''");
        return state.is_ok() && state.value().is_string() && state.value().get<std::string>().starts_with(url_prefix);
    });
}

bool show_page_at(platform::Window& window, std::string const& url, std::string const& html)
{
    auto* shell_window = dynamic_cast<platform::gtk::ShellWindow*>(&window);
    if (!shell_window || !shell_window->web_view())
        return false;
    webkit_web_view_load_alternate_html(shell_window->web_view(), html.c_str(), url.c_str(), url.c_str());
    return wait_for_page(window, url);
}

namespace {

    BridgeAnswer await_slot(platform::Window& window, std::string const& start_script, std::string const& slot)
    {
        auto started = evaluate(window, start_script);
        if (started.is_error())
            return { false, fmt::format("could not start the call: {}", started.error().message) };
        platform::Json outcome;
        // As text: an answer as deep as the bridge allows is, inside its
        // outcome, deeper than the shell hands over as a value.
        bool const answered = pump_until([&] {
            auto value = evaluate(
                window, fmt::format("window.{} === undefined ? null : JSON.stringify(window.{})", slot, slot));
            if (value.is_error() || !value.value().is_string())
                return false;
            outcome = platform::Json::parse(value.value().get<std::string>());
            return true;
        });
        if (!answered)
            return { false, "no answer in time" };
        if (outcome.contains("ok"))
            return { true, outcome["ok"] };
        return { false, outcome["error"] };
    }

    std::string next_slot()
    {
        static int counter = 0;
        return fmt::format("__test_result_{}", ++counter);
    }

}

BridgeAnswer invoke(platform::Window& window, std::string const& command, std::string const& arguments_json)
{
    auto const slot = next_slot();
    return await_slot(window,
        fmt::format(R"js((() => {{
            window.__TARVO_SHELL__.invoke({}, {}).then(
                (value) => {{ window.{} = {{ ok: value === undefined ? null : value }}; }},
                (error) => {{ window.{} = {{ error: error }}; }});
            return true;
        }})())js",
            platform::Json(command).dump(), arguments_json, slot, slot),
        slot);
}

BridgeAnswer fetch_bridge(platform::Window& window, std::string const& command, std::string const& body)
{
    auto const slot = next_slot();
    return await_slot(window,
        fmt::format(R"js((() => {{
            fetch("ipc://localhost/" + {}, {{ method: "POST", headers: {{ "Content-Type": "application/json" }}, body: {} }})
                .then(async (response) => {{
                    const text = await response.text();
                    let value;
                    try {{ value = JSON.parse(text); }} catch {{ value = text; }}
                    window.{} = response.ok ? {{ ok: value }} : {{ error: value }};
                }}, (error) => {{ window.{} = {{ error: "fetch failed: " + error }}; }});
            return true;
        }})())js",
            platform::Json(command).dump(), platform::Json(body).dump(), slot, slot),
        slot);
}

void destroy_windows(std::vector<std::string> const& labels)
{
    for (auto const& label : labels) {
        if (auto window = host().application->window(label))
            (void)window->destroy();
    }
}

}

namespace {

bool listing_tests(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--gtest_list_tests")
            return true;
    }
    return false;
}

}

int main(int argc, char** argv)
{
    if (char const* mode = std::getenv("TARVO_TEST_HOST_MODE"))
        return tarvo::testing::run_host_mode(mode);

    // Listing the tests (as ctest does at build time) needs no display.
    bool const listing = listing_tests(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();

    // Folders of the person, private to this run; the child runs of the
    // host modes inherit them.
    auto home = std::make_unique<tarvo::testing::PrivateHome>();

    httplib::Server server;
    tarvo::testing::serve_remote_pages(server);
    auto& shell = tarvo::testing::host();
    shell.http_port = server.bind_to_any_port("127.0.0.1");
    shell.http_origin = fmt::format("http://127.0.0.1:{}", shell.http_port);
    shell.other_http_origin = fmt::format("http://localhost:{}", shell.http_port);
    std::thread server_thread([&] { server.listen_after_bind(); });

    shell.identifier = fmt::format("org.tarvo.PlatformTest.p{}", getpid());
    int status = 1;
    auto built = tarvo::platform::Builder()
                     .dispatcher([](tarvo::platform::Application& application, tarvo::platform::CommandCall& call) {
                         auto& hook = tarvo::testing::host().dispatcher;
                         return hook && hook(application, call);
                     })
                     .on_window_event([](tarvo::platform::Application& application, tarvo::platform::Window& window,
                                          tarvo::platform::WindowEvent& event) {
                         if (auto& hook = tarvo::testing::host().window_event)
                             hook(application, window, event);
                     })
                     .setup([&](tarvo::platform::Application& application) -> tarvo::Result<void> {
                         tarvo::testing::host().application = &application;
                         // The tests run here, inside the running loop.
                         status = RUN_ALL_TESTS();
                         server.stop();
                         server_thread.join();
                         application.exit(status);
                         return tarvo::ok();
                     })
                     .build(tarvo::testing::host_context(shell.identifier));
    if (built.is_error()) {
        fmt::print(stderr, "the test application could not be built: {}\n", built.error().message);
        server.stop();
        server_thread.join();
        return 1;
    }
    tarvo::platform::Builder::run(
        built.release_value(), [&home](tarvo::platform::Application&, tarvo::platform::RunEvent event) {
            tarvo::testing::host().run_events.push_back(event);
            // The last the process does: the run ends without destructors.
            if (event == tarvo::platform::RunEvent::Exit)
                home.reset();
        });
}
