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

    var KIND_TEXT = {
        essential: "系统必需",
        required: "系统必需",
        protected: "受保护",
        program: "软件中心需要"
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
                done(answer || { state: "failed", error: "没有得到答复" });
                return;
            }
            if (new Date().getTime() - started > GIVE_UP_MS) {
                done({ state: "failed", error: "检查超时" });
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
        return KIND_TEXT.hasOwnProperty(kind) ? KIND_TEXT[kind] : "必须保留";
    }

    // The short note shown instead of "卸载", or "" when it may be removed.
    function keepNote(name) {
        var reason = overview.kept[name];
        if (!reason)
            return "";
        return kindText(reason.kind) + "，不能卸载";
    }

    function keepDetail(name) {
        var reason = overview.kept[name];
        if (!reason)
            return "";
        return reason.by ? "“" + reason.by + "”依赖它，卸载它会连同“" + reason.by + "”一起卸载"
                         : "这个软件包" + (reason.kind === "program" ? "是软件中心运行所需的" : "是系统运行所必需的");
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
                        vm.error = "无法检查卸载的影响：" + String(plan.error || "");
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
            '<span class="muted">确定卸载？</span>' +
            '<button type="button" class="btn danger confirm-remove" :class="size" @click="confirm">卸载</button>' +
            '<button type="button" class="btn ghost cancel-remove" :class="size" @click="phase = \'idle\'">取消</button>' +
            '</template>' +
            '<button v-else-if="phase === \'checking\'" type="button" class="btn busy checking" :class="size" disabled>正在检查…</button>' +
            '<button v-else type="button" class="btn danger remove" :class="size" :disabled="!ready"' +
            ' :title="ready ? \'\' : \'正在检查哪些软件包可以卸载…\'" @click="check">卸载</button>' +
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
            '<h2 id="removal-heading" class="text">不能卸载“{{ dialog.title }}”</h2>' +
            '<p>卸载它会同时卸载下面这些必须保留的软件包，系统或软件中心将无法正常工作：</p>' +
            '<ul class="package-list" id="removal-kept">' +
            '<li v-for="k in kept" :key="k.name" class="text">{{ k.name }}<span class="muted">（{{ kindText(k.kind) }}）</span></li>' +
            '</ul>' +
            '<div class="actions"><button type="button" class="btn" id="removal-cancel" @click="cancel">知道了</button></div>' +
            '</template>' +
            '<template v-else>' +
            '<h2 id="removal-heading" class="text">卸载“{{ dialog.title }}”还会卸载另外 <b id="removal-count">{{ others.length }}</b> 个软件包</h2>' +
            '<p>这些软件包依赖“{{ dialog.name }}”，会和它一起被卸载：</p>' +
            '<ul class="package-list" id="removal-also">' +
            '<li v-for="n in others" :key="n" class="text">{{ n }}</li>' +
            '</ul>' +
            '<p v-if="installs.length" id="removal-installs">同时会安装：<span class="text">{{ installs.join("、") }}</span></p>' +
            '<p v-if="unresolved" class="reason">APT 无法为这次卸载算出一致的结果，卸载可能会失败。</p>' +
            '<p><b>确定要卸载这 {{ others.length + 1 }} 个软件包吗？</b></p>' +
            '<div class="actions">' +
            '<button type="button" class="btn danger" id="removal-confirm" @click="confirm">全部卸载（{{ others.length + 1 }} 个）</button>' +
            '<button type="button" class="btn ghost" id="removal-cancel" @click="cancel">取消</button>' +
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
