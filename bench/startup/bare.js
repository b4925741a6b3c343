// The bare page's stand-in for the start page's script: one probe of a
// closed port, then the offline text and the retry button.
(function () {
  "use strict";
  const status = document.getElementById("status");
  const retry = document.getElementById("retry");
  fetch("http://127.0.0.1:9/healthz/", { mode: "no-cors", cache: "no-store", credentials: "omit" }).catch(function () {
    status.textContent = "Bare can't be reached.";
    retry.hidden = false;
  });
})();
