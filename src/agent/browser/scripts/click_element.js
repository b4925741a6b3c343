const number = @REF@;
const element = tarvoFind(number);
if (!element)
    return { error: "There is no element [" + number + "] on the page now. Read the page again with browser_read." };
const label = tarvoName(element).slice(0, 80);
tarvoDom.scrollIntoView(element, { block: "center", inline: "center" });

const box = tarvoDom.getBoundingClientRect(element);
const init = {
    bubbles: true,
    cancelable: true,
    view: window,
    clientX: box.left + box.width / 2,
    clientY: box.top + box.height / 2,
    button: 0,
};
try {
    tarvoDom.dispatchEvent(element, new PointerEvent("pointerdown", init));
} catch (error) {
}
tarvoDom.dispatchEvent(element, new MouseEvent("mousedown", init));
try {
    tarvoDom.focus(element, { preventScroll: true });
} catch (error) {
}
try {
    tarvoDom.dispatchEvent(element, new PointerEvent("pointerup", init));
} catch (error) {
}
tarvoDom.dispatchEvent(element, new MouseEvent("mouseup", init));
tarvoDom.click(element);
return { ok: true, label };
