const number = @REF@;
const element = tarvoFind(number);
if (!element)
    return { error: "There is no element [" + number + "] on the page now. Read the page again with browser_read." };
const label = tarvoName(element).slice(0, 80);
element.scrollIntoView({ block: "center", inline: "center" });

const box = element.getBoundingClientRect();
const init = {
    bubbles: true,
    cancelable: true,
    view: window,
    clientX: box.left + box.width / 2,
    clientY: box.top + box.height / 2,
    button: 0,
};
try {
    element.dispatchEvent(new PointerEvent("pointerdown", init));
} catch (error) {
}
element.dispatchEvent(new MouseEvent("mousedown", init));
try {
    element.focus({ preventScroll: true });
} catch (error) {
}
try {
    element.dispatchEvent(new PointerEvent("pointerup", init));
} catch (error) {
}
element.dispatchEvent(new MouseEvent("mouseup", init));
element.click();
return { ok: true, label };
