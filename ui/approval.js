// The approval page: shows the step that waits for the person's approval and
// sends back their answer. The buttons wake up a moment after a step appears,
// so that a click or a key meant for something else cannot answer it.
(function () {
  "use strict";

  const ARM_AFTER = 900;
  const POLL_AFTER = 400;

  const request = document.getElementById("request");
  const idle = document.getElementById("idle");
  const heading = document.getElementById("heading");
  const tarvo = document.getElementById("tarvo");
  const detail = document.getElementById("detail");
  const facts = document.getElementById("facts");
  const warnings = document.getElementById("warnings");
  const approve = document.getElementById("approve");
  const deny = document.getElementById("deny");
  const stop = document.getElementById("stop");
  const buttons = [approve, deny, stop];

  // The id of the step on show, or null.
  let current = null;
  // Answers before this time (wall clock, ms) are ignored.
  let armedAt = 0;
  // Counts the steps drawn, so that a timer or a failed answer of an earlier
  // step never wakes the buttons of a later one.
  let shown = 0;

  // The page's end of the command bridge. Without the shell's object every
  // call fails, as a refused one does.
  function invoke(command, args) {
    return new Promise(function (resolve) {
      const shell = window.__TARVO_SHELL__;
      if (!shell || typeof shell.invoke !== "function") {
        throw new Error("The command bridge is missing.");
      }
      resolve(shell.invoke(command, args));
    });
  }

  function text(value) {
    return typeof value === "string" ? value : "";
  }

  function setEnabled(enabled) {
    buttons.forEach(function (button) {
      button.disabled = !enabled;
    });
  }

  function showFacts(pairs) {
    facts.textContent = "";
    (Array.isArray(pairs) ? pairs : []).forEach(function (pair) {
      if (!Array.isArray(pair)) {
        return;
      }
      const label = document.createElement("dt");
      label.textContent = text(pair[0]);
      const value = document.createElement("dd");
      value.textContent = text(pair[1]);
      facts.append(label, value);
    });
  }

  function showWarnings(list) {
    warnings.textContent = "";
    (Array.isArray(list) ? list : []).forEach(function (warning) {
      const item = document.createElement("li");
      item.textContent = text(warning);
      warnings.append(item);
    });
    warnings.hidden = warnings.childElementCount === 0;
  }

  function render(step) {
    if (step === null || typeof step !== "object") {
      current = null;
      request.hidden = true;
      idle.hidden = false;
      return;
    }
    // A step on show is never drawn again, even when its content changes.
    if (step.id === current) {
      return;
    }
    current = step.id;
    shown += 1;

    heading.textContent = text(step.heading);
    const title = text(step.tarvo_title);
    tarvo.textContent = title === "" ? "" : "In \u201C" + title + "\u201D";
    const command = text(step.detail);
    detail.textContent = command;
    detail.hidden = command === "";
    detail.scrollTop = 0;
    showFacts(step.facts);
    showWarnings(step.warnings);
    approve.textContent = step.kind === "command" ? "Run" : "Allow";

    idle.hidden = true;
    request.hidden = false;

    setEnabled(false);
    armedAt = Date.now() + ARM_AFTER;
    const showing = shown;
    setTimeout(function () {
      if (showing === shown) {
        setEnabled(true);
      }
    }, ARM_AFTER);
  }

  function decide(decision) {
    if (current === null || Date.now() < armedAt) {
      return;
    }
    const showing = shown;
    setEnabled(false);
    // Any answer, true or false, means the call went through: the next poll
    // shows what is current.
    invoke("approval_decide", { id: current, decision: decision }).catch(function () {
      if (showing === shown && current !== null) {
        setEnabled(true);
      }
    });
  }

  // At most one question is outstanding; the next is asked a while after
  // the answer, whatever it was.
  function poll() {
    invoke("approval_current")
      .then(render)
      .catch(function () {})
      .then(function () {
        setTimeout(poll, POLL_AFTER);
      });
  }

  approve.addEventListener("click", function () {
    decide("approve");
  });
  deny.addEventListener("click", function () {
    decide("deny");
  });
  stop.addEventListener("click", function () {
    decide("stop");
  });

  // Keys answer wherever the focus is, and are not held back by the
  // disabled buttons: only the arming delay holds them.
  document.addEventListener("keydown", function (event) {
    if (event.key === "Escape") {
      event.preventDefault();
      decide("deny");
    } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      decide("approve");
    }
  });

  poll();
})();
