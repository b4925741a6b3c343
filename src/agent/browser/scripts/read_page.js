const body = tarvoDom.body(document);
if (!body)
    return { title: tarvoDom.title(document) || "", url: location.href, text: "(The page is still loading.)" };
// The numbers and their counter are globals of the browser's own script
// world, which the page can neither see nor reset. They start afresh with
// each document.
let numbers = tarvoNumbers();
if (numbers === null) {
    numbers = { document, byNumber: new Map(), byElement: new WeakMap() };
    window.__tarvoElements = numbers;
    window.__tarvoRef = 0;
}

const MAX = 14000;
const INTERACTIVE = [
    "a[href]", "button", "input", "textarea", "select", "summary", "[role=button]", "[role=link]", "[role=checkbox]",
    "[role=radio]", "[role=tab]", "[role=menuitem]", "[role=option]", "[role=switch]", "[role=textbox]",
    "[role=combobox]", "[role=searchbox]", "[contenteditable=\"\"]", "[contenteditable=true]",
].join(",");
const SKIPPED = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "TEMPLATE", "SVG", "CANVAS", "IFRAME", "OBJECT", "HEAD"]);
const BLOCKS = new Set(["P", "DIV", "SECTION", "ARTICLE", "MAIN", "HEADER", "FOOTER", "NAV", "ASIDE", "LI", "UL", "OL",
    "TR", "TABLE", "FORM", "FIELDSET", "BLOCKQUOTE", "PRE", "DL", "DT", "DD", "FIGURE", "FIGCAPTION", "BR", "HR",
    "LABEL"]);
const TOP = window.scrollY - 40;

const lines = [];
let current = "";
let count = 0;
let cut = false;

const clean = tarvoClean;
const flush = () => {
    const line = clean(current);
    if (line) {
        lines.push(line);
        count += line.length + 1;
    }
    current = "";
};
const shown = (element) => {
    const style = getComputedStyle(element);
    if (style.display === "none" || style.visibility === "hidden" || style.opacity === "0")
        return false;
    if (tarvoDom.getAttribute(element, "aria-hidden") === "true")
        return false;
    return tarvoDom.getClientRects(element).length > 0 || style.display === "contents";
};
// An element keeps its number for as long as the document lasts. Nothing of
// it is written into the page: a page that watched its elements change would
// learn each number as it is given, and could place text that looks like the
// next element lines.
const stamp = (element) => {
    let number = numbers.byElement.get(element);
    if (number === undefined) {
        window.__tarvoRef += 1;
        number = window.__tarvoRef;
        numbers.byElement.set(element, number);
        numbers.byNumber.set(number, element);
    }
    return number;
};

const walk = (node) => {
    if (cut)
        return;
    const type = tarvoDom.nodeType(node);
    if (type === Node.TEXT_NODE) {
        current += tarvoDom.textContent(node);
        return;
    }
    if (type !== Node.ELEMENT_NODE)
        return;
    const tag = tarvoDom.tagName(node).toUpperCase();
    if (SKIPPED.has(tag) || !shown(node))
        return;
    const box = tarvoDom.getBoundingClientRect(node);
    if (box.height !== 0 && box.bottom + window.scrollY < TOP)
        return;

    if (tarvoDom.matches(node, INTERACTIVE)) {
        const description = tarvoDescribe(node);
        if (description !== null) {
            flush();
            lines.push("[" + stamp(node) + "] " + description);
            count += description.length + 8;
        }
        if (count > MAX)
            cut = true;
        return;
    }

    const heading = /^H([1-6])$/.exec(tag);
    if (heading) {
        flush();
        const text = clean(tarvoDom.innerText(node));
        if (text) {
            lines.push("#".repeat(Number(heading[1])) + " " + text);
            count += text.length + 4;
        }
        return;
    }

    if (tag === "IMG") {
        const alt = (tarvoDom.getAttribute(node, "alt") || "").trim();
        if (alt)
            current += " [image: " + alt + "] ";
        return;
    }

    const block = BLOCKS.has(tag);
    if (block)
        flush();
    for (let child = tarvoDom.firstChild(node); child && !cut; child = tarvoDom.nextSibling(child))
        walk(child);
    if (block)
        flush();
    if (count > MAX)
        cut = true;
};

// The body is where the reading starts, not a box to judge: a body kept to
// the window's height while its content runs on would hide the whole page.
for (let child = tarvoDom.firstChild(body); child && !cut; child = tarvoDom.nextSibling(child))
    walk(child);
flush();

let text = lines.join("\n");
if (text.length > MAX) {
    text = text.slice(0, MAX);
    cut = true;
}
if (cut)
    text += "\n(The page goes on: browser_scroll down for more.)";
if (text.trim() === "")
    text = "(Nothing readable is shown on this page.)";
if (window.scrollY > 40)
    text = "(Scrolled " + Math.round(window.scrollY) + " px down: what is above is left out. browser_scroll up to see it.)\n" + text;

return { title: tarvoDom.title(document) || "", url: location.href, text };
