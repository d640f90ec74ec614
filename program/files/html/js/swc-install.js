// Installs and upgrades that say what they take. The program works out, off
// its GUI thread, what installing or upgrading packages would download
// (dependencies included), take on disk and remove, and which packages come
// from the security archive (QT.previewInstall); it answers
// {"state": "working"} until ready, so the page asks again.
//
//   SwcInstall.preview(names, done)       done(answer) once it is ready
//   SwcInstall.sizeText(answer)           the details page's size line
//   SwcInstall.start(action, name, version, title)
//       "install" or "upgrade": asks first when the task would remove other
//       packages (the page's one <swc-install-dialog> lists every one), then
//       queues it with exactly those removals; otherwise queues it at once.
//   SwcInstall.startAll(rows, title)      "upgrade all" in the same way
//
// Its words are the catalogue's "install.*" texts (i18n/*.js).
var SwcInstall = (function () {
    "use strict";

    var POLL_MS = 30;
    var GIVE_UP_MS = 60000;

    // Asks until the answer is no longer "working"; done(answer).
    function preview(names, done) {
        var started = new Date().getTime();
        var list = names.join(" ");
        function step() {
            var answer;
            try {
                answer = SwcBridge.previewInstall(list);
            } catch (e) {
                done({ state: "failed", error: SwcUi.describe(e).message });
                return;
            }
            if (!answer || answer.state !== "working") {
                done(answer || { state: "failed", error: SwcI18n.t("install.noAnswer") });
                return;
            }
            if (new Date().getTime() - started > GIVE_UP_MS) {
                done({ state: "failed", error: SwcI18n.t("install.timedOut") });
                return;
            }
            window.setTimeout(step, POLL_MS);
        }
        step();
    }

    function bytes(value) {
        return SwcLogic.formatBytes(Math.max(0, SwcLogic.toNumber(value, 0)));
    }

    // The size line of the details page; "" when there is no answer.
    function sizeText(answer, upgradable) {
        if (!answer)
            return SwcI18n.t("install.sizeWorking");
        if (answer.state !== "ready")
            return "";
        if (answer.installed && upgradable)
            return SwcI18n.fmt("install.sizeUpgrade", bytes(answer.download));
        if (answer.installed)
            return SwcI18n.fmt("install.sizeInstalled", bytes(answer.installedSize));
        var deps = SwcLogic.toNumber(answer.newPackages, 0);
        var disk = SwcLogic.toNumber(answer.diskUse, 0);
        if (disk < 0)
            return deps > 0 ? SwcI18n.fmt("install.sizeFreeingWithDependencies", bytes(answer.download), deps, bytes(-disk))
                            : SwcI18n.fmt("install.sizeFreeing", bytes(answer.download), bytes(-disk));
        return deps > 0 ? SwcI18n.fmt("install.sizeWithDependencies", bytes(answer.download), deps, bytes(disk))
                        : SwcI18n.fmt("install.sizeAlone", bytes(answer.download), bytes(disk));
    }

    // The dialog of the page: one confirmation at a time.
    var dialog = Vue.observable({ open: false, heading: "", removals: [], onConfirm: null });

    function closeDialog() {
        dialog.open = false;
        dialog.removals = [];
        dialog.onConfirm = null;
    }

    function ask(heading, removals, onConfirm) {
        dialog.heading = heading;
        dialog.removals = removals.slice();
        dialog.onConfirm = onConfirm;
        dialog.open = true;
    }

    function queue(action, name, version, removals) {
        if (!removals.length) {
            if (action === "upgrade")
                SwcBridge.upgrade(name, version);
            else
                SwcBridge.install(name, version);
        } else if (action === "upgrade") {
            SwcBridge.upgradeRemoving(name, version, removals);
        } else {
            SwcBridge.installRemoving(name, version, removals);
        }
    }

    // A preview that failed queues the task as it is: the worker still
    // refuses a run that would remove anything unconfirmed.
    function start(action, name, version, title) {
        preview([name], function (answer) {
            var removals = answer.state === "ready" ? (answer.removals || []) : [];
            if (!removals.length) {
                queue(action, name, version, []);
                return;
            }
            var heading = SwcI18n.fmt(action === "upgrade" ? "install.upgradeHeading" : "install.installHeading",
                                      title || name, removals.length);
            ask(heading, removals, function () { queue(action, name, version, removals); });
        });
    }

    // rows: {packageName, nv}. Every upgrade may remove what the user saw
    // for all of them together.
    function startAll(rows) {
        var names = rows.map(function (r) { return r.packageName; });
        if (!names.length)
            return;
        preview(names, function (answer) {
            var removals = answer.state === "ready" ? (answer.removals || []) : [];
            function run() {
                for (var i = 0; i < rows.length; i++)
                    queue("upgrade", rows[i].packageName, rows[i].nv, removals);
            }
            if (!removals.length)
                run();
            else
                ask(SwcI18n.fmt("install.upgradeAllHeading", removals.length), removals, run);
        });
    }

    Vue.component("swc-install-dialog", {
        data: function () { return { dialog: dialog } },
        methods: {
            confirm: function () {
                var fn = this.dialog.onConfirm;
                closeDialog();
                if (fn)
                    fn();
            },
            cancel: function () { closeDialog(); }
        },
        template:
            '<div class="modal-backdrop" v-if="dialog.open" @keydown.esc="cancel">' +
            '<div class="modal" id="install-dialog" role="dialog" aria-modal="true" aria-labelledby="install-heading">' +
            '<h2 id="install-heading" class="text">{{ dialog.heading }}</h2>' +
            '<p>{{ $t("install.removalReason") }}</p>' +
            '<ul class="package-list" id="install-removals">' +
            '<li v-for="n in dialog.removals" :key="n" class="text">{{ n }}</li>' +
            '</ul>' +
            '<p><b>{{ $t("install.question") }}</b></p>' +
            '<div class="actions">' +
            '<button type="button" class="btn danger" id="install-confirm" @click="confirm">{{ $t("install.proceed") }}</button>' +
            '<button type="button" class="btn ghost" id="install-cancel" @click="cancel">{{ $t("common.cancel") }}</button>' +
            '</div>' +
            '</div></div>'
    });

    return {
        preview: preview,
        sizeText: sizeText,
        bytes: bytes,
        dialog: dialog,
        start: start,
        startAll: startAll
    };
})();
