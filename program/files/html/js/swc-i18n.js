// SwcI18n: the pages' words. Each language has one catalogue,
// i18n/<language>.js, that hands a table of key -> text to
// SwcI18n.define(); every page loads this file and the catalogues before
// its own scripts. The language is the program's (QT.language()), chosen
// once per start from the locale; a page without the program object takes
// it from its address (?lang=en), else speaks the program's own language,
// Chinese.
//
//   SwcI18n.t("home.search")                  -> "搜索" / "Search"
//   SwcI18n.fmt("home.taskCount", 3)          -> "任务（3）" / "Tasks (3)"
//
// Texts are whole sentences with numbered places {0}, {1}, ... so that a
// translation may put them in any order. Templates use $t and $fmt (set on
// Vue when it is there); elements outside a template carry
// data-i18n="key" (the text) or data-i18n-title, data-i18n-placeholder
// (attributes), filled when the document is ready.
var SwcI18n = (function () {
    "use strict";

    var FALLBACK = "zh_CN";
    var catalogues = {};
    var chosen = null;

    function define(language, table) {
        catalogues[language] = table;
    }

    function programLanguage() {
        try {
            if (window.QT && typeof window.QT.language === "function")
                return String(window.QT.language());
        } catch (e) {
            // no program object: the address, then the fallback
        }
        // A view without the program object (the change log) gets the
        // language in its address: log.html?lang=en.
        var asked = /(?:^\?|&)lang=([A-Za-z_]+)/.exec(window.location ? window.location.search : "");
        return asked ? asked[1] : FALLBACK;
    }

    function language() {
        if (chosen === null) {
            var asked = programLanguage();
            chosen = catalogues.hasOwnProperty(asked) ? asked : FALLBACK;
        }
        return chosen;
    }

    // For the page tests: speak another language from now on.
    function use(languageCode) {
        chosen = catalogues.hasOwnProperty(languageCode) ? languageCode : FALLBACK;
    }

    function lookUp(key) {
        var table = catalogues[language()] || {};
        if (table.hasOwnProperty(key))
            return table[key];
        var fallback = catalogues[FALLBACK] || {};
        return fallback.hasOwnProperty(key) ? fallback[key] : key;
    }

    function t(key) {
        return lookUp(key);
    }

    function fmt(key) {
        var args = Array.prototype.slice.call(arguments, 1);
        return lookUp(key).replace(/\{(\d+)\}/g, function (whole, n) {
            var i = Number(n);
            return i < args.length ? String(args[i]) : whole;
        });
    }

    // A sentence cut at its places, for a template that shows some values
    // in elements of their own: [{ text: "共 " }, { n: 0 }, { text: " 个" }].
    // Values given (not null) are put in as text; the others become places.
    function parts(key) {
        var args = Array.prototype.slice.call(arguments, 1);
        var result = [];
        var pattern = /\{(\d+)\}/g;
        var source = lookUp(key);
        var last = 0;
        var m;
        function addText(text) {
            if (!text)
                return;
            if (result.length && result[result.length - 1].n === undefined)
                result[result.length - 1].text += text;
            else
                result.push({ text: text });
        }
        while ((m = pattern.exec(source)) !== null) {
            addText(source.substring(last, m.index));
            var i = Number(m[1]);
            if (i < args.length && args[i] !== null && args[i] !== undefined)
                addText(String(args[i]));
            else
                result.push({ n: i });
            last = pattern.lastIndex;
        }
        addText(source.substring(last));
        return result;
    }

    // A category title of the catalogue (stored in Chinese) in the page's
    // language: the catalogue's "category.<title>", else the title itself.
    function category(title) {
        var name = String(title || "");
        return name && has("category." + name) ? t("category." + name) : name;
    }

    // A key that may be missing: the text, or "" when no catalogue has it.
    function has(key) {
        var table = catalogues[language()] || {};
        return table.hasOwnProperty(key) || (catalogues[FALLBACK] || {}).hasOwnProperty(key);
    }

    function applyTo(root) {
        var nodes = (root || document).querySelectorAll("[data-i18n], [data-i18n-title], [data-i18n-placeholder]");
        for (var i = 0; i < nodes.length; i++) {
            var node = nodes[i];
            if (node.getAttribute("data-i18n")) {
                var args = node.getAttribute("data-i18n-args");
                node.textContent = args === null ? t(node.getAttribute("data-i18n"))
                                                 : fmt.apply(null, [node.getAttribute("data-i18n")].concat(args.split("|")));
            }
            if (node.getAttribute("data-i18n-title"))
                node.setAttribute("title", t(node.getAttribute("data-i18n-title")));
            if (node.getAttribute("data-i18n-placeholder"))
                node.setAttribute("placeholder", t(node.getAttribute("data-i18n-placeholder")));
        }
        if (document.documentElement)
            document.documentElement.setAttribute("lang", language() === "zh_CN" ? "zh-CN" : language());
    }

    // Dates the way the language writes them: "2024-05-01" stays for
    // Chinese; English gets "May 1, 2024".
    function date(value) {
        var d = value instanceof Date ? value : new Date(value);
        if (isNaN(d.getTime()))
            return "";
        var months = t("date.months").split(",");
        return fmt("date.format", d.getFullYear(), pad(d.getMonth() + 1), pad(d.getDate()),
                   months[d.getMonth()] || String(d.getMonth() + 1), d.getDate());
    }

    function pad(n) {
        return n < 10 ? "0" + n : String(n);
    }

    if (typeof document !== "undefined" && document.addEventListener)
        document.addEventListener("DOMContentLoaded", function () { applyTo(document); });

    var api = { define: define, language: language, use: use, t: t, fmt: fmt, parts: parts, has: has, category: category, applyTo: applyTo,
                date: date, catalogues: catalogues };
    return api;
})();

if (typeof Vue !== "undefined") {
    Vue.prototype.$t = SwcI18n.t;
    Vue.prototype.$fmt = SwcI18n.fmt;
    Vue.prototype.$parts = SwcI18n.parts;
}
