// Removals that say what they take. The program works out, off its GUI
// thread, every package a removal would take (QT.previewRemoval) and which
// installed packages are never offered for removal (QT.removalOverview);
// both answer {"state": "working"} until ready, so the page asks again.
//
//   <swc-remove-control :name :title :version @confirm="..."> per package:
//     a short note instead of "卸载" for a package that must stay; else
//     "卸载", which checks first. Nothing else at stake: the usual inline
//     "确定卸载？". Other packages at stake, or a package that must stay:
//     the page's one <swc-removal-dialog> names them (count and names,
//     scrollable) and asks again in words that say so.
var SwcRemoval = (function () {
    "use strict";

    var POLL_MS = 30;
    var GIVE_UP_MS = 60000;

    var KIND_KEY = {
        essential: "removal.kind.essential",
        required: "removal.kind.essential",
        protected: "removal.kind.protected",
        program: "removal.kind.program"
    };

    // Package name -> { kind, by }; application names; state of the answer.
    // shown: an answer arrived once (a later check keeps showing it meanwhile).
    var overview = Vue.observable({ state: "idle", shown: false, error: "", installed: 0, kept: {}, apps: {} });
    // The dialog of the page: one removal at a time.
    var dialog = Vue.observable({ open: false, phase: "", name: "", title: "", version: "", plan: null,
                                  error: "", onConfirm: null });

    // Asks until the answer is no longer "working"; done(answer).
    function poll(ask, done) {
        var started = new Date().getTime();
        function step() {
            var answer;
            try {
                answer = ask();
            } catch (e) {
                done({ state: "failed", error: SwcUi.describe(e).message });
                return;
            }
            if (!answer || answer.state !== "working") {
                done(answer || { state: "failed", error: SwcI18n.t("removal.noAnswer") });
                return;
            }
            if (new Date().getTime() - started > GIVE_UP_MS) {
                done({ state: "failed", error: SwcI18n.t("removal.timeout") });
                return;
            }
            window.setTimeout(step, POLL_MS);
        }
        step();
    }

    function loadOverview(then) {
        if (overview.state === "working")
            return;
        overview.state = "working";
        poll(function () { return SwcBridge.removalOverview(); }, function (answer) {
            if (answer.state === "ready") {
                overview.kept = answer.kept || {};
                overview.apps = answer.apps || {};
                overview.installed = SwcLogic.toNumber(answer.installed, 0);
                overview.error = "";
                overview.state = "ready";
                overview.shown = true;
            } else {
                overview.error = String(answer.error || "");
                overview.state = "failed";
            }
            if (then)
                then();
        });
    }

    function kindText(kind) {
        return SwcI18n.t(KIND_KEY.hasOwnProperty(kind) ? KIND_KEY[kind] : "removal.kind.other");
    }

    // The short note shown instead of "卸载", or "" when it may be removed.
    function keepNote(name) {
        var reason = overview.kept[name];
        if (!reason)
            return "";
        return SwcI18n.fmt("removal.keepNote", kindText(reason.kind));
    }

    function keepDetail(name) {
        var reason = overview.kept[name];
        if (!reason)
            return "";
        return reason.by ? SwcI18n.fmt("removal.neededBy", reason.by)
                         : SwcI18n.t(reason.kind === "program" ? "removal.programNeeds" : "removal.systemNeeds");
    }

    function isApplication(name) {
        return overview.apps.hasOwnProperty(name);
    }

    function applicationName(name) {
        return overview.apps.hasOwnProperty(name) ? String(overview.apps[name] || "") : "";
    }

    function closeDialog() {
        dialog.open = false;
        dialog.phase = "";
        dialog.plan = null;
        dialog.onConfirm = null;
    }

    // What the check found, for the dialog: "confirm" (others at stake),
    // "blocked" (a package that must stay), "plain" (nothing else at stake).
    function phaseOf(plan) {
        if (plan.kept && plan.kept.length)
            return "blocked";
        if ((plan.alsoRemoved && plan.alsoRemoved.length) || (plan.alsoInstalled && plan.alsoInstalled.length)
            || plan.resolved === false)
            return "confirm";
        return "plain";
    }

    Vue.component("swc-remove-control", {
        props: { name: String, title: String, version: String, size: { type: String, default: "small" } },
        data: function () { return { phase: "idle", error: "", overview: overview } },
        computed: {
            note: function () { return this.overview.state === "ready" ? keepNote(this.name) : ""; },
            detail: function () { return keepDetail(this.name); },
            ready: function () { return this.overview.state === "ready"; }
        },
        methods: {
            check: function () {
                var vm = this;
                vm.phase = "checking";
                vm.error = "";
                poll(function () { return SwcBridge.previewRemoval(vm.name); }, function (plan) {
                    if (plan.state !== "ready") {
                        vm.phase = "idle";
                        vm.error = SwcI18n.fmt("removal.checkFailed", String(plan.error || ""));
                        return;
                    }
                    var phase = phaseOf(plan);
                    if (phase === "plain") {
                        vm.phase = "confirm";
                        return;
                    }
                    vm.phase = "idle";
                    dialog.name = vm.name;
                    dialog.title = vm.title || vm.name;
                    dialog.version = vm.version || "";
                    dialog.plan = plan;
                    dialog.phase = phase;
                    dialog.error = "";
                    dialog.onConfirm = function () { vm.$emit("confirm"); };
                    dialog.open = true;
                });
            },
            confirm: function () {
                this.phase = "idle";
                this.$emit("confirm");
            }
        },
        template:
            '<span class="remove-control" :data-phase="phase">' +
            '<span v-if="note" class="keep-note muted" :title="detail">{{ note }}</span>' +
            '<template v-else-if="phase === \'confirm\'">' +
            '<span class="muted">{{ $t("removal.confirm") }}</span>' +
            '<button type="button" class="btn danger confirm-remove" :class="size" @click="confirm">{{ $t("removal.remove") }}</button>' +
            '<button type="button" class="btn ghost cancel-remove" :class="size" @click="phase = \'idle\'">{{ $t("common.cancel") }}</button>' +
            '</template>' +
            '<button v-else-if="phase === \'checking\'" type="button" class="btn busy checking" :class="size" disabled>{{ $t("removal.checking") }}</button>' +
            '<button v-else type="button" class="btn danger remove" :class="size" :disabled="!ready"' +
            ' :title="ready ? \'\' : $t(\'removal.checkingHint\')" @click="check">{{ $t("removal.remove") }}</button>' +
            '<span v-if="error" class="reason text remove-error">{{ error }}</span>' +
            '</span>'
    });

    Vue.component("swc-removal-dialog", {
        data: function () { return { dialog: dialog } },
        computed: {
            others: function () { return this.dialog.plan ? (this.dialog.plan.alsoRemoved || []) : []; },
            installs: function () { return this.dialog.plan ? (this.dialog.plan.alsoInstalled || []) : []; },
            kept: function () { return this.dialog.plan ? (this.dialog.plan.kept || []) : []; },
            unresolved: function () { return !!this.dialog.plan && this.dialog.plan.resolved === false; }
        },
        methods: {
            kindText: kindText,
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
            '<div class="modal" id="removal-dialog" role="dialog" aria-modal="true" :data-phase="dialog.phase"' +
            ' aria-labelledby="removal-heading">' +
            '<template v-if="dialog.phase === \'blocked\'">' +
            '<h2 id="removal-heading" class="text">{{ $fmt("removal.blockedTitle", dialog.title) }}</h2>' +
            '<p>{{ $t("removal.blockedText") }}</p>' +
            '<ul class="package-list" id="removal-kept">' +
            '<li v-for="k in kept" :key="k.name" class="text">{{ k.name }}<span class="muted">{{ $fmt("removal.keptName", kindText(k.kind)) }}</span></li>' +
            '</ul>' +
            '<div class="actions"><button type="button" class="btn" id="removal-cancel" @click="cancel">{{ $t("common.gotIt") }}</button></div>' +
            '</template>' +
            '<template v-else>' +
            '<h2 id="removal-heading" class="text"><template v-for="part in $parts(\'removal.alsoTitle\', dialog.title)">' +
            '<b v-if="part.n === 1" id="removal-count">{{ others.length }}</b><template v-else>{{ part.text }}</template></template></h2>' +
            '<p>{{ $fmt("removal.alsoText", dialog.name) }}</p>' +
            '<ul class="package-list" id="removal-also">' +
            '<li v-for="n in others" :key="n" class="text">{{ n }}</li>' +
            '</ul>' +
            '<p v-if="installs.length" id="removal-installs">{{ $t("removal.alsoInstalls") }}<span class="text">{{ installs.join($t("common.listSeparator")) }}</span></p>' +
            '<p v-if="unresolved" class="reason">{{ $t("removal.unresolved") }}</p>' +
            '<p><b>{{ $fmt("removal.confirmMany", others.length + 1) }}</b></p>' +
            '<div class="actions">' +
            '<button type="button" class="btn danger" id="removal-confirm" @click="confirm">{{ $fmt("removal.removeAll", others.length + 1) }}</button>' +
            '<button type="button" class="btn ghost" id="removal-cancel" @click="cancel">{{ $t("common.cancel") }}</button>' +
            '</div>' +
            '</template>' +
            '</div></div>'
    });

    return {
        overview: overview,
        dialog: dialog,
        loadOverview: loadOverview,
        keepNote: keepNote,
        isApplication: isApplication,
        applicationName: applicationName,
        phaseOf: phaseOf
    };
})();
