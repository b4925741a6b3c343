const number = @REF@;
const text = @TEXT@;
const submit = @SUBMIT@;
const element = tarvoFind(number);
if (!element)
    return { error: "There is no element [" + number + "] on the page now. Read the page again with browser_read." };
const label = tarvoName(element).slice(0, 80);
element.scrollIntoView({ block: "center" });
try {
    element.focus({ preventScroll: true });
} catch (error) {
}

const tag = element.tagName.toUpperCase();
if (tag === "SELECT") {
    const options = Array.from(element.options);
    let chosen = options.find((option) => option.text.trim() === text || option.value === text);
    if (!chosen) {
        const wanted = text.toLowerCase();
        chosen = options.find((option) => option.text.toLowerCase().includes(wanted));
    }
    if (!chosen)
        return { error: "[" + number + "] has no option \u201c" + text + "\u201d." };
    element.value = chosen.value;
} else if (tag === "INPUT" || tag === "TEXTAREA") {
    // The standard setter, past any the page put on the element, so that
    // pages which track their fields see the change.
    const prototype = tag === "INPUT" ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, "value").set.call(element, text);
} else if (element.isContentEditable) {
    element.textContent = text;
} else {
    return { error: "[" + number + "] isn't something that can be typed into." };
}

try {
    element.dispatchEvent(new InputEvent("input", { bubbles: true, data: text, inputType: "insertText" }));
} catch (error) {
    element.dispatchEvent(new Event("input", { bubbles: true }));
}
element.dispatchEvent(new Event("change", { bubbles: true }));

if (submit) {
    const keys = { key: "Enter", code: "Enter", keyCode: 13, which: 13, bubbles: true, cancelable: true };
    const allowed = element.dispatchEvent(new KeyboardEvent("keydown", keys));
    element.dispatchEvent(new KeyboardEvent("keypress", keys));
    element.dispatchEvent(new KeyboardEvent("keyup", keys));
    const form = element.form;
    if (allowed && form instanceof HTMLFormElement) {
        // Called through the prototype: a field named "submit" or
        // "requestSubmit" hides the form's own operation.
        const operations = HTMLFormElement.prototype;
        if (typeof operations.requestSubmit === "function")
            operations.requestSubmit.call(form);
        else
            operations.submit.call(form);
    }
}
return { ok: true, label };
