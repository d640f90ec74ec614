// Placeholder page helpers: every function that the program calls in a page
// is recorded in window.__calls ({name, args}) and the last one is shown.
window.__calls = [];

function recordCall(name, args) {
    var list = Array.prototype.slice.call(args);
    window.__calls.push({ name: name, args: list });
    var shown = document.getElementById("last-call");
    if (shown)
        shown.textContent = name + "(" + list.map(function (a) { return JSON.stringify(a); }).join(", ") + ")";
}

// Defines each named function as a recorder, unless the page has its own.
function defineRecorders(names) {
    names.forEach(function (name) {
        if (typeof window[name] !== "function")
            window[name] = function () { recordCall(name, arguments); };
    });
}
