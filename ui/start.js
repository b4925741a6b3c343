// The start page: probes the service and hands the window over to its web
// app as soon as it answers; otherwise says so and offers to try again.
(function () {
  "use strict";

  const DEFAULT_HOME = "https://app.tarvo.ai/";
  const TIMEOUT_MS = 15000;
  const CONNECTING = "Connecting…";
  const OFFLINE = "Tarvo AI can't be reached. Check your connection; it opens as soon as you're back online.";

  // The main window sets the service's address before any page script runs.
  function usable(address) {
    if (typeof address !== "string" || address === "") {
      return false;
    }
    try {
      new URL(address);
      return true;
    } catch (error) {
      return false;
    }
  }

  const home = usable(window.__TARVO_AI__) ? window.__TARVO_AI__ : DEFAULT_HOME;
  // "healthz/" and not the root: a signed-out root redirects to the sign-in
  // site, which the page may not connect to.
  const probe = new URL("healthz/", home).href;

  const status = document.getElementById("status");
  const retry = document.getElementById("retry");
  let trying = false;

  function offline() {
    trying = false;
    status.textContent = OFFLINE;
    retry.hidden = false;
  }

  function connect() {
    if (trying) {
      return;
    }
    trying = true;
    retry.hidden = true;
    status.textContent = CONNECTING;
    // The timer is never cancelled: once the race is settled it changes nothing.
    const timeout = new Promise(function (resolve, reject) {
      setTimeout(reject, TIMEOUT_MS);
    });
    // A no-cors request resolves for any answer at all, an opaque one
    // included, and fails only when the server cannot be reached.
    const request = fetch(probe, { mode: "no-cors", cache: "no-store", credentials: "omit" });
    Promise.race([request, timeout]).then(function () {
      // Replace, so that going back never returns to this page.
      location.replace(home);
    }, offline);
  }

  retry.addEventListener("click", connect);
  window.addEventListener("online", connect);
  connect();
})();
