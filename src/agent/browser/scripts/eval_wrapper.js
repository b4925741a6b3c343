(function () {
    try {
        const value = (function () {
@SCRIPT@
})();
        // A half surrogate pair (a cut in the middle of an emoji) would make
        // the JSON text unreadable for the program, so it becomes U+FFFD.
        return JSON.stringify(value, (key, item) => typeof item === "string"
            ? item.replace(/[\ud800-\udbff][\udc00-\udfff]|[\ud800-\udfff]/g, (unit) => unit.length === 2 ? unit : "\ufffd")
            : item);
    } catch (error) {
        let message = "";
        try {
            message = error && error.message ? String(error.message) : String(error);
        } catch (unprintable) {
            message = Object.prototype.toString.call(error);
        }
        return JSON.stringify({ __error: message });
    }
})()
