
// A document's named elements, and a form's named fields, are properties of
// the document and the form in every script world: <img name="title"> is
// document.title here too. So the scripts never read a property of the
// document or of an element; they call the standard getters and methods,
// taken from this world's own prototypes, which no page can reach.
const tarvoDom = (() => {
    const definition = (prototype, name) => {
        for (let each = prototype; each !== null; each = Object.getPrototypeOf(each)) {
            const found = Object.getOwnPropertyDescriptor(each, name);
            if (found !== undefined)
                return found;
        }
        return undefined;
    };
    const getter = (prototype, name) => {
        const get = definition(prototype, name).get;
        return (target) => Reflect.apply(get, target, []);
    };
    const setter = (prototype, name) => {
        const set = definition(prototype, name).set;
        return (target, value) => Reflect.apply(set, target, [value]);
    };
    const method = (prototype, name) => {
        const operation = definition(prototype, name).value;
        return (target, ...values) => Reflect.apply(operation, target, values);
    };
    // What each kind of element defines for itself (a field's value, its
    // labels): taken from the element's own interface, past the element
    // itself; undefined for a kind that has none.
    const field = (name) => (target) => {
        const found = definition(Object.getPrototypeOf(target), name);
        return found !== undefined && found.get !== undefined ? Reflect.apply(found.get, target, []) : undefined;
    };
    const operation = (name) => (target, ...values) => {
        const found = definition(Object.getPrototypeOf(target), name);
        if (found === undefined || typeof found.value !== "function")
            throw new TypeError(name + " is not a function");
        return Reflect.apply(found.value, target, values);
    };
    return {
        body: getter(Document.prototype, "body"),
        title: getter(Document.prototype, "title"),
        getElementById: method(Document.prototype, "getElementById"),
        nodeType: getter(Node.prototype, "nodeType"),
        firstChild: getter(Node.prototype, "firstChild"),
        nextSibling: getter(Node.prototype, "nextSibling"),
        textContent: getter(Node.prototype, "textContent"),
        setTextContent: setter(Node.prototype, "textContent"),
        isConnected: getter(Node.prototype, "isConnected"),
        ownerDocument: getter(Node.prototype, "ownerDocument"),
        tagName: getter(Element.prototype, "tagName"),
        getAttribute: method(Element.prototype, "getAttribute"),
        matches: method(Element.prototype, "matches"),
        querySelector: method(Element.prototype, "querySelector"),
        getBoundingClientRect: method(Element.prototype, "getBoundingClientRect"),
        getClientRects: method(Element.prototype, "getClientRects"),
        scrollIntoView: method(Element.prototype, "scrollIntoView"),
        dispatchEvent: method(EventTarget.prototype, "dispatchEvent"),
        innerText: field("innerText"),
        isContentEditable: field("isContentEditable"),
        value: field("value"),
        type: field("type"),
        labels: field("labels"),
        disabled: field("disabled"),
        checked: field("checked"),
        options: field("options"),
        form: field("form"),
        focus: operation("focus"),
        click: operation("click"),
        optionText: getter(HTMLOptionElement.prototype, "text"),
        optionValue: getter(HTMLOptionElement.prototype, "value"),
        setSelectValue: setter(HTMLSelectElement.prototype, "value"),
        setInputValue: setter(HTMLInputElement.prototype, "value"),
        setTextAreaValue: setter(HTMLTextAreaElement.prototype, "value"),
        requestSubmit: definition(HTMLFormElement.prototype, "requestSubmit") === undefined
            ? undefined : method(HTMLFormElement.prototype, "requestSubmit"),
        submit: method(HTMLFormElement.prototype, "submit"),
    };
})();

// The element numbers of this document: which element each number names,
// and which number each element has. They live in this script world only,
// where the page can neither see nor change them; the read fills them, and
// a click, a typing or a description acts on the element listed there and on
// no other. Null until this document's first read.
const tarvoNumbers = () => {
    const held = window.__tarvoElements;
    if (held === undefined || held === null || held.document !== document || !(held.byNumber instanceof Map))
        return null;
    return held;
};

// Every character at which some common line splitter breaks a line. No text
// of the page may start a line of what the scripts give the program.
const tarvoOneLine = (text) => String(text).replace(/[\n-\r\u001c-\u001e\u0085\u2028\u2029]/g, " ");

// Runs of white space and line breaks to one space, both ends trimmed.
const tarvoClean = (text) =>
    String(text === undefined || text === null ? "" : text).replace(/[\s\u001c-\u001e\u0085]+/g, " ").trim();

// Whether the element is a password field, by its own attribute, read
// through this world's getters: what the page says its fields are in its
// own world changes nothing here.
const tarvoIsPassword = (element) => tarvoDom.tagName(element).toUpperCase() === "INPUT"
    && (tarvoDom.getAttribute(element, "type") || "text").toLowerCase() === "password";

const tarvoRole = (element) => {
    const tag = tarvoDom.tagName(element).toUpperCase();
    const type = (tarvoDom.getAttribute(element, "type") || "text").toLowerCase();
    // A password field stays one whatever role the page gives it, so that
    // its value is never shown.
    if (tarvoIsPassword(element))
        return "password";
    const role = tarvoDom.getAttribute(element, "role");
    if (role)
        return role;
    if (tag === "A")
        return "link";
    if (tag === "BUTTON" || tag === "SUMMARY")
        return "button";
    if (tag === "SELECT")
        return "select";
    if (tag === "TEXTAREA")
        return "textbox";
    if (tag === "INPUT") {
        if (type === "button" || type === "submit" || type === "reset" || type === "image")
            return "button";
        if (type === "checkbox" || type === "radio")
            return type;
        if (type === "hidden")
            return null;
        if (type === "search")
            return "searchbox";
        if (type === "text")
            return "textbox";
        return type + " field";
    }
    if (tarvoDom.isContentEditable(element) === true)
        return "textbox";
    return "button";
};

const tarvoName = (element) => {
    const clean = tarvoClean;
    const tag = tarvoDom.tagName(element).toUpperCase();

    const label = clean(tarvoDom.getAttribute(element, "aria-label"));
    if (label)
        return label;

    const labelledBy = tarvoDom.getAttribute(element, "aria-labelledby");
    if (labelledBy) {
        const texts = labelledBy.split(/\s+/).map((id) => {
            const other = id ? tarvoDom.getElementById(document, id) : null;
            return other ? tarvoDom.innerText(other) : "";
        });
        const joined = clean(texts.join(" "));
        if (joined)
            return joined;
    }

    const labels = tarvoDom.labels(element);
    if (labels && labels.length > 0) {
        const joined = clean(Array.from(labels, (each) => tarvoDom.innerText(each)).join(" "));
        if (joined)
            return joined;
    }

    if (tag !== "INPUT" && tag !== "TEXTAREA" && tag !== "SELECT") {
        const text = clean(tarvoDom.innerText(element)).slice(0, 120);
        if (text)
            return text;
    } else if (tag === "INPUT") {
        const type = String(tarvoDom.type(element)).toLowerCase();
        const value = tarvoDom.value(element);
        if ((type === "button" || type === "submit" || type === "reset") && value)
            return clean(value);
    }

    const picture = tarvoDom.querySelector(element, "img[alt], svg[aria-label]");
    if (picture) {
        const text = clean(tarvoDom.getAttribute(picture, "alt") || tarvoDom.getAttribute(picture, "aria-label"));
        if (text)
            return text;
    }

    const attribute = (name) => tarvoDom.getAttribute(element, name);
    return clean(attribute("placeholder") || attribute("title") || attribute("alt") || attribute("name"));
};

const tarvoDescribe = (element) => {
    const role = tarvoRole(element);
    if (role === null)
        return null;
    const tag = tarvoDom.tagName(element).toUpperCase();
    let line = role + " \"" + tarvoName(element).slice(0, 120).replace(/"/g, "'") + "\"";

    if (tag === "A") {
        const href = tarvoDom.getAttribute(element, "href");
        if (href && !href.startsWith("javascript:"))
            line += " -> " + href.slice(0, 160);
    }

    const shown = tarvoDom.value(element);
    const value = typeof shown === "string" ? shown : "";
    if (role === "password") {
        line += value ? " (filled in)" : " (empty)";
    } else if (role === "textbox" || role === "searchbox" || role === "select" || role.endsWith(" field")) {
        if (value)
            line += " value=\"" + value.slice(0, 80).replace(/"/g, "'") + "\"";
    }

    if (role === "checkbox" || role === "radio")
        line += tarvoDom.checked(element) === true ? " (checked)" : " (not checked)";

    if (tarvoDom.disabled(element) === true || tarvoDom.matches(element, ":disabled"))
        line += " (disabled)";

    const choices = role === "select" ? tarvoDom.options(element) : undefined;
    if (choices) {
        const options = Array.from(choices).slice(0, 12).map((option) => tarvoDom.optionText(option).trim())
            .filter((text) => text !== "");
        if (options.length > 0)
            line += " options: " + options.join(" | ");
    }
    // The role, a link's target and a text area's value are the page's
    // text as written, line breaks and all.
    return tarvoOneLine(line);
};

// The element that the reads listed under the number, while it is still in
// this document; never one that the page marked itself.
const tarvoFind = (number) => {
    const numbers = tarvoNumbers();
    const element = numbers === null ? undefined : numbers.byNumber.get(number);
    if (element === undefined || !tarvoDom.isConnected(element) || tarvoDom.ownerDocument(element) !== document)
        return null;
    return element;
};
