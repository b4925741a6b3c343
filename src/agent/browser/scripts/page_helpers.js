
const tarvoRole = (element) => {
    const tag = element.tagName.toUpperCase();
    const type = (element.getAttribute("type") || "text").toLowerCase();
    // A password field stays one whatever role the page gives it, so that
    // its value is never shown.
    if (tag === "INPUT" && type === "password")
        return "password";
    const role = element.getAttribute("role");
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
    if (element.isContentEditable)
        return "textbox";
    return "button";
};

const tarvoName = (element) => {
    const clean = (text) => String(text === undefined || text === null ? "" : text).replace(/\s+/g, " ").trim();
    const tag = element.tagName.toUpperCase();

    const label = clean(element.getAttribute("aria-label"));
    if (label)
        return label;

    const labelledBy = element.getAttribute("aria-labelledby");
    if (labelledBy) {
        const texts = labelledBy.split(/\s+/).map((id) => {
            const other = id ? document.getElementById(id) : null;
            return other ? other.innerText : "";
        });
        const joined = clean(texts.join(" "));
        if (joined)
            return joined;
    }

    if (element.labels && element.labels.length > 0) {
        const joined = clean(Array.from(element.labels, (each) => each.innerText).join(" "));
        if (joined)
            return joined;
    }

    if (tag !== "INPUT" && tag !== "TEXTAREA" && tag !== "SELECT") {
        const text = clean(element.innerText).slice(0, 120);
        if (text)
            return text;
    } else if (tag === "INPUT") {
        const type = String(element.type).toLowerCase();
        if ((type === "button" || type === "submit" || type === "reset") && element.value)
            return clean(element.value);
    }

    const picture = element.querySelector("img[alt], svg[aria-label]");
    if (picture) {
        const text = clean(picture.getAttribute("alt") || picture.getAttribute("aria-label"));
        if (text)
            return text;
    }

    return clean(element.getAttribute("placeholder") || element.getAttribute("title") || element.getAttribute("alt")
        || element.getAttribute("name"));
};

const tarvoDescribe = (element) => {
    const role = tarvoRole(element);
    if (role === null)
        return null;
    const tag = element.tagName.toUpperCase();
    let line = role + " \"" + tarvoName(element).slice(0, 120).replace(/"/g, "'") + "\"";

    if (tag === "A") {
        const href = element.getAttribute("href");
        if (href && !href.startsWith("javascript:"))
            line += " -> " + href.slice(0, 160);
    }

    const value = typeof element.value === "string" ? element.value : "";
    if (role === "password") {
        line += value ? " (filled in)" : " (empty)";
    } else if (role === "textbox" || role === "searchbox" || role === "select" || role.endsWith(" field")) {
        if (value)
            line += " value=\"" + value.slice(0, 80).replace(/"/g, "'") + "\"";
    }

    if (role === "checkbox" || role === "radio")
        line += element.checked === true ? " (checked)" : " (not checked)";

    if (element.disabled === true || element.matches(":disabled"))
        line += " (disabled)";

    if (role === "select" && element.options) {
        const options = Array.from(element.options).slice(0, 12).map((option) => option.text.trim())
            .filter((text) => text !== "");
        if (options.length > 0)
            line += " options: " + options.join(" | ");
    }
    return line;
};

const tarvoFind = (number) => document.querySelector("[data-tarvo-ref=\"" + String(number) + "\"]");
