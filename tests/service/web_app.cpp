// The web app's page. When it loads it reports what the program gave it (the
// page globals and whether the command bridge is there) to "test/report",
// then keeps asking "test/next-action" for what a test wants it to do:
//
//   navigate:URL   go to URL in this window
//   open:URL       ask for a new window with URL
//   download:NAME  download a small file under NAME
//   download:/PATH download what PATH of this origin answers, under the
//                  name that the answer gives
//   invoke:CMD     call page command CMD with {} and report the answer
//   invoke:CMD {ARGS}  the same with the JSON object {ARGS}
//   begin:CMD {ARGS} the same without waiting for the answer before the
//                  next action ({ARGS} optional)
//   frame:URL      add a frame showing URL
//   link:URL       add a link to URL and focus it, then report "ready" with
//                  URL: a key press of the test follows it like a click
//   link-new:URL   the same with target "_blank"
//   fetch:PATH     fetch PATH of this origin (test/set-cookie sets a cookie)
//   store:VALUE    keep VALUE in the page's local storage, which the
//                  "globals" report of every later load carries
//   fill:ID=VALUE  set the console field ID to VALUE
//   click:ID       press the console button ID
//   measure:TAG    report "measure" with TAG and the page's inner size
//
// Below the test hooks the page is a small console for a person who runs the
// program against the stand-in: it shows the agent's state for a tarvo, sets
// its mode and project folder, queues a shell command as a step for it
// ("console/steps", then agent_relay) and shows the step's report when it
// comes. Every answer of a page command that the console calls is also
// reported as "console".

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
<section id="console">
<h2>Agent console</h2>
<p><label>Tarvo <input id="tarvo" type="number" value="1" min="1"></label>
<button id="refresh" type="button">Show state</button>
<button id="sync" type="button">Look for steps</button></p>
<pre id="state">(state not asked yet)</pre>
<p><label>Mode <select id="mode"><option>auto</option><option>manual</option><option>chat</option></select></label>
<button id="set-mode" type="button">Set mode</button>
<button id="set-default" type="button">Set as default</button></p>
<p><label>Project folder <input id="dir" size="40"></label>
<button id="set-dir" type="button">Set folder</button>
<button id="pick-dir" type="button">Choose&hellip;</button>
<button id="clear-dir" type="button">Clear</button></p>
<p><label>Shell command <input id="command" size="40" value="echo hello from Tarvo AI; pwd"></label>
<button id="run" type="button">Run as a step</button>
<button id="stop" type="button">Stop</button></p>
<p>Last answer: <span id="answer">none</span></p>
<p>Step: <span id="step">none</span></p>
<pre id="report"></pre>
</section>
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
  const invoke = async (command, args = {}) => {
    if (!shell) return {error: 'no bridge'};
    try { return {answer: await shell.invoke(command, args)}; }
    catch (error) { return {error: String(error)}; }
  };
  const field = (id) => document.getElementById(id);
  const tarvo = () => Number(field('tarvo').value);
  const show = (id, value) => { field(id).textContent = value; };
  const call = async (command, args = {}) => {
    const result = await invoke(command, args);
    show('answer', command + ': ' + ('answer' in result
      ? JSON.stringify(result.answer) : 'failed: ' + result.error));
    await report('console', {command, args, result});
    return result;
  };
  const refresh = async () => {
    const result = await call('agent_state', {tarvo: tarvo()});
    if ('answer' in result) show('state', JSON.stringify(result.answer, null, 2));
    const dir = await invoke('code_dir', {tarvo: tarvo()});
    if (typeof dir.answer === 'string') field('dir').value = dir.answer;
  };
  let watched = null;
  const watch = async (id) => {
    watched = id;
    while (watched === id) {
      const step = await (await fetch(new URL('console/steps/' + id, location.href),
        {cache: 'no-store'})).json();
      show('step', id + ' (' + step.status + ')');
      if (step.report) {
        show('report', 'status: ' + step.report.status + '\nerror: ' + step.report.error
          + '\nsummary: ' + step.report.summary + '\n\n' + step.report.output);
        await report('step-report', {id, report: step.report});
        await refresh();
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
  };
  const run = async () => {
    show('report', '');
    const made = await fetch(new URL('console/steps', location.href), {
      method: 'POST', headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({tarvo: tarvo(), command: field('command').value}) });
    const {id} = await made.json();
    show('step', id + ' (pending)');
    await call('agent_relay', {call: id});
    watch(id);
  };
  const buttons = {
    'refresh': refresh,
    'sync': () => call('agent_sync'),
    'set-mode': async () => { await call('agent_set_mode', {tarvo: tarvo(), mode: field('mode').value}); await refresh(); },
    'set-default': () => call('agent_set_default', {mode: field('mode').value}),
    'set-dir': () => call('code_set_dir', {tarvo: tarvo(), dir: field('dir').value}),
    'clear-dir': async () => { field('dir').value = ''; await call('code_set_dir', {tarvo: tarvo()}); },
    'pick-dir': async () => {
      const result = await call('code_pick_dir');
      if (typeof result.answer === 'string') {
        field('dir').value = result.answer;
        await call('code_set_dir', {tarvo: tarvo(), dir: result.answer});
      }
    },
    'run': run,
    'stop': () => call('agent_stop', {tarvo: tarvo()}),
  };
  for (const [id, action] of Object.entries(buttons)) field(id).addEventListener('click', action);
  if (shell) refresh();
  else show('state', 'This page is not inside Tarvo AI: there is no command bridge.');
  const act = async (action) => {
    const [verb, ...rest] = action.split(':');
    const argument = rest.join(':');
    if (verb === 'navigate') location.href = argument;
    if (verb === 'open') window.open(argument, '_blank');
    if (verb === 'download') {
      const link = document.createElement('a');
      const path = argument.startsWith('/');
      link.href = new URL(path ? argument.slice(1) : 'test/file/' + encodeURIComponent(argument), location.href);
      link.download = path ? '' : argument;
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
    if (verb === 'fill') {
      const [id, ...value] = argument.split('=');
      field(id).value = value.join('=');
    }
    if (verb === 'click') field(argument).click();
    if (verb === 'measure') await report('measure', {tag: argument, width: innerWidth, height: innerHeight});
    if (verb === 'invoke' || verb === 'begin') {
      // The arguments start at the first " {", so that a command name may hold spaces.
      const split = argument.indexOf(' {');
      const command = split < 0 ? argument : argument.slice(0, split);
      const args = split < 0 ? {} : JSON.parse(argument.slice(split + 1));
      const called = (async () => report('invoke', {command, origin: location.origin,
        result: await invoke(command, args)}))();
      if (verb === 'invoke') await called;
    }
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
    server.Get("/auth/logout/", [](httplib::Request const&, httplib::Response& response) {
        response.set_content(
            "<!doctype html><title>Signed out</title><p>You are signed out.</p>", "text/html; charset=utf-8");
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
