const number = @REF@;
const text = @TEXT@;
const submit = @SUBMIT@;
// Whether the person was shown this element as a password field, with the
// warning, and approved the typing.
const passwordApproved = @PASSWORD_APPROVED@;
const element = tarvoFind(number);
if (!element)
    return { error: "There is no element [" + number + "] on the page now. Read the page again with browser_read." };
const label = tarvoName(element).slice(0, 80);
tarvoDom.scrollIntoView(element, { block: "center" });
try {
    tarvoDom.focus(element, { preventScroll: true });
} catch (error) {
}
// Looked at now, after the page's focus handlers have run and right before
// the text goes in: a field that turned into a password field since it was
// judged, or that no judgement saw, is refused all the same.
if (tarvoIsPassword(element) && passwordApproved !== true)
    return { error: "[" + number + "] is a password field, and typing into it was not approved." };

const tag = tarvoDom.tagName(element).toUpperCase();
if (tag === "SELECT") {
    const options = Array.from(tarvoDom.options(element));
    const textOf = tarvoDom.optionText;
    const valueOf = tarvoDom.optionValue;
    let chosen = options.find((option) => textOf(option).trim() === text || valueOf(option) === text);
    if (!chosen) {
        const wanted = text.toLowerCase();
        chosen = options.find((option) => textOf(option).toLowerCase().includes(wanted));
    }
    if (!chosen)
        return { error: "[" + number + "] has no option \u201c" + text + "\u201d." };
    tarvoDom.setSelectValue(element, valueOf(chosen));
} else if (tag === "INPUT" || tag === "TEXTAREA") {
    // The standard setter, past any the page put on the element, so that
    // pages which track their fields see the change.
    (tag === "INPUT" ? tarvoDom.setInputValue : tarvoDom.setTextAreaValue)(element, text);
} else if (tarvoDom.isContentEditable(element) === true) {
    tarvoDom.setTextContent(element, text);
} else {
    return { error: "[" + number + "] isn't something that can be typed into." };
}

try {
    tarvoDom.dispatchEvent(element, new InputEvent("input", { bubbles: true, data: text, inputType: "insertText" }));
} catch (error) {
    tarvoDom.dispatchEvent(element, new Event("input", { bubbles: true }));
}
tarvoDom.dispatchEvent(element, new Event("change", { bubbles: true }));

if (submit) {
    const keys = { key: "Enter", code: "Enter", keyCode: 13, which: 13, bubbles: true, cancelable: true };
    const allowed = tarvoDom.dispatchEvent(element, new KeyboardEvent("keydown", keys));
    tarvoDom.dispatchEvent(element, new KeyboardEvent("keypress", keys));
    tarvoDom.dispatchEvent(element, new KeyboardEvent("keyup", keys));
    const form = tarvoDom.form(element);
    if (allowed && form instanceof HTMLFormElement) {
        // A field named "submit" or "requestSubmit" hides the form's own
        // operation; the standard ones are called instead.
        if (tarvoDom.requestSubmit !== undefined)
            tarvoDom.requestSubmit(form);
        else
            tarvoDom.submit(form);
    }
}
return { ok: true, label };
