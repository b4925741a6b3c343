// The web app's page. When it loads it reports what the program gave it (the
// page globals and whether the command bridge is there) to "test/report",
// then keeps asking "test/next-action" for what a test wants it to do:
//
//   navigate:URL   go to URL in this window
//   open:URL       ask for a new window with URL
//   download:NAME  download a small file under NAME
//   invoke:CMD     call page command CMD with {} and report the answer
//   frame:URL      add a frame showing URL
//   link:URL       add a link to URL and focus it, then report "ready" with
//                  URL: a key press of the test follows it like a click
//   link-new:URL   the same with target "_blank"
//   fetch:PATH     fetch PATH of this origin (test/set-cookie sets a cookie)
//   store:VALUE    keep VALUE in the page's local storage, which the
//                  "globals" report of every later load carries

#include "service/service.h"

#include <nlohmann/json.hpp>

namespace tarvo::service {

namespace {

    constexpr char PAGE[] = R"html(<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Tarvo AI web app (stand-in)</title></head>
<body>
<h1>Stand-in web app</h1>
<p id="where"></p>
<script>
(async () => {
  const report = (what, value) => fetch(new URL('test/report', location.href), {
    method: 'POST', headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({what, value}) });
  document.getElementById('where').textContent = location.href;
  const shell = window.__TARVO_SHELL__;
  await report('globals', {
    ai: window.__TARVO_AI__ === undefined ? null : window.__TARVO_AI__,
    app: window.__TARVO_AI_APP__ === undefined ? null : JSON.stringify(window.__TARVO_AI_APP__),
    frozen: Object.isFrozen(window.__TARVO_AI_APP__),
    shell: typeof shell,
    origin: location.origin,
    history: history.length,
    stored: localStorage.getItem('tarvo-e2e') });
  const invoke = async (command) => {
    if (!shell) return {error: 'no bridge'};
    try { return {answer: await shell.invoke(command, {})}; }
    catch (error) { return {error: String(error)}; }
  };
  const act = async (action) => {
    const [verb, ...rest] = action.split(':');
    const argument = rest.join(':');
    if (verb === 'navigate') location.href = argument;
    if (verb === 'open') window.open(argument, '_blank');
    if (verb === 'download') {
      const link = document.createElement('a');
      link.href = new URL('test/file/' + encodeURIComponent(argument), location.href);
      link.download = argument;
      document.body.appendChild(link);
      link.click();
      link.remove();
    }
    if (verb === 'frame') {
      const frame = document.createElement('iframe');
      frame.src = argument;
      document.body.appendChild(frame);
    }
    if (verb === 'link' || verb === 'link-new') {
      const link = document.createElement('a');
      link.href = argument;
      link.textContent = argument;
      if (verb === 'link-new') link.target = '_blank';
      document.body.appendChild(link);
      link.focus();
      await report('ready', argument);
    }
    if (verb === 'fetch') await fetch(new URL(argument, location.href), {cache: 'no-store'});
    if (verb === 'store') localStorage.setItem('tarvo-e2e', argument);
    if (verb === 'invoke')
      await report('invoke', {command: argument, origin: location.origin, result: await invoke(argument)});
  };
  for (;;) {
    const action = await (await fetch(new URL('test/next-action', location.href), {cache: 'no-store'})).text();
    if (action) await act(action);
    else await new Promise((resolve) => setTimeout(resolve, 100));
  }
})();
</script>
</body>
</html>
)html";

}

void register_web_app(StandInService& service)
{
    auto& server = service.server();
    server.Get("/", [](httplib::Request const&, httplib::Response& response) {
        response.set_content(PAGE, "text/html; charset=utf-8");
    });
    server.Get("/healthz/",
        [](httplib::Request const&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    server.Get("/test/next-action", [&service](httplib::Request const&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(service.take_page_action(), "text/plain");
    });
    server.Post("/test/report", [&service](httplib::Request const& request, httplib::Response& response) {
        // Re-serialise so that reports compare byte for byte ("what" first).
        auto const parsed = nlohmann::ordered_json::parse(request.body, nullptr, false);
        if (parsed.is_discarded() || !parsed.contains("what")) {
            response.status = 400;
            return;
        }
        nlohmann::ordered_json report;
        report["what"] = parsed["what"];
        report["value"] = parsed.value("value", nlohmann::ordered_json());
        service.add_page_report(report.dump());
        response.status = 204;
    });
    server.Get("/test/set-cookie", [](httplib::Request const&, httplib::Response& response) {
        // A lasting cookie, as a sign-in sets one.
        response.set_header("Set-Cookie", "tarvo-e2e=kept; Max-Age=86400; Path=/; HttpOnly");
        response.set_content("set", "text/plain");
    });
    server.Get(R"(/test/file/(.+))", [](httplib::Request const& request, httplib::Response& response) {
        response.set_header("Content-Disposition", "attachment; filename=\"" + request.matches[1].str() + "\"");
        response.set_content("%PDF-1.4 stand-in\n", "application/octet-stream");
    });
}

}
