// Shared page runtime: the status and task stores that the program's calls
// feed, the functions the program calls in every page, and the components
// that pages compose (software item, action button, pager, progress bar,
// stars, empty and error states, task row). Templates use {{ }} only, so
// catalogue text is always shown as text.
// Without the rendering library the page cannot draw itself: say so plainly.
if (typeof Vue === "undefined") {
    window.addEventListener("load", function () {
        document.body.innerHTML = '<div class="state error" id="fatal-error"><div class="badge">!</div>' +
            '<h2>' + SwcI18n.t("ui.noVue") + '</h2><p>' + SwcI18n.t("ui.noVueHint") + '</p>' +
            '<div class="actions"><a class="btn" href="javascript:location.reload()">' + SwcI18n.t("common.retry") + '</a></div></div>';
    });
}

var SwcUi = (function () {
    "use strict";

    // ---- Stores fed by the program -------------------------------------

    // Package name -> status code, from updateButtunStatus and task reports.
    var status = Vue.observable({ codes: {}, methods: {} });
    // Package name -> task row (SwcLogic.taskView), in arrival order.
    var tasks = Vue.observable({ rows: {}, order: [] });
    // Rows of the window's own task list (updatingTaskList / removeTr).
    var windowTasks = Vue.observable({ rows: [] });
    // The package system's repair state (QT.packageSystemState and the
    // program's repairStateChanged calls).
    var repair = Vue.observable({ state: null, error: "" });

    function acceptRepairState(value) {
        if (typeof value === "string") {
            try {
                value = JSON.parse(value);
            } catch (e) {
                return;
            }
        }
        if (value && typeof value === "object")
            repair.state = value;
    }

    function setStatus(name, code, method) {
        if (!name)
            return;
        Vue.set(status.codes, name, SwcLogic.toNumber(code, 1));
        if (method !== undefined)
            Vue.set(status.methods, name, method);
    }

    function statusOf(name, fallback) {
        return status.codes.hasOwnProperty(name) ? status.codes[name] : SwcLogic.toNumber(fallback, 1);
    }

    function acceptTask(record) {
        if (!record || typeof record !== "object" || !record.software)
            return null;
        var previous = tasks.rows[record.software];
        var view = SwcLogic.taskView(record, previous);
        if (!previous)
            tasks.order.push(record.software);
        if (previous && view.title === view.software && previous.title)
            view.title = previous.title;
        Vue.set(tasks.rows, record.software, view);
        setStatus(record.software, SwcLogic.statusAfter(record));
        return view;
    }

    function taskRows() {
        var list = [];
        for (var i = 0; i < tasks.order.length; i++) {
            var row = tasks.rows[tasks.order[i]];
            if (row)
                list.push(row);
        }
        return list;
    }

    function forgetTask(name) {
        Vue.delete(tasks.rows, name);
        var at = tasks.order.indexOf(name);
        if (at >= 0)
            tasks.order.splice(at, 1);
    }

    // Tasks that started before the page loaded, and those that ended and
    // are still listed (the program keeps them until the user clears them),
    // so every page counts and lists the same tasks.
    function loadTasks() {
        var records = SwcBridge.endedTasks().concat(SwcBridge.tasks());
        for (var i = 0; i < records.length; i++)
            acceptTask(records[i]);
        return records.length;
    }

    // The number of rows the task list shows: the program's tasks (ended
    // ones included until cleared) and the window's own waiting tasks.
    function taskCount() {
        return taskRows().length + windowTasks.rows.length;
    }

    // Clears the ended tasks, in the program and on this page.
    function clearFinishedTasks() {
        SwcBridge.clearEndedTasks();
        var rows = taskRows();
        for (var i = 0; i < rows.length; i++) {
            if (SwcLogic.isFinished(rows[i]))
                forgetTask(rows[i].software);
        }
    }

    // ---- Functions the program calls -----------------------------------

    var handlers = {};
    var visibleNames = function () { return []; };

    function toList(value) {
        if (typeof value === "string") {
            try {
                value = JSON.parse(value);
            } catch (e) {
                return [];
            }
        }
        return value instanceof Array ? value : [];
    }

    function safely(name, fn) {
        return function () {
            try {
                return fn.apply(null, arguments);
            } catch (e) {
                showFatal(e, name);
            }
        };
    }

    // A cancelled task leaves its package as it was before (installed,
    // upgradable or absent); the store knows which, so ask it once the
    // program has finished reporting.
    function recheckLater(name) {
        window.setTimeout(function () {
            try {
                SwcBridge.askStatus([name]);
            } catch (e) {
                // The button keeps the cancelled state; the next check mends it.
            }
        }, 0);
    }

    var contract = {
        receiveAllMSGsFromQT: function (records) {
            var list = toList(records);
            for (var i = 0; i < list.length; i++) {
                var view = acceptTask(list[i]);
                if (view && handlers.task)
                    handlers.task(view, list[i]);
                if (view && SwcLogic.toNumber(list[i].softwareStatus, 0) === SwcLogic.STATUS.CANCELLED)
                    recheckLater(view.software);
            }
        },
        updateButtunStatus: function (name, code, method) {
            setStatus(String(name), code, method);
        },
        _checkSoftwareStatus: function () {
            SwcBridge.askStatus(visibleNames());
        },
        searchSoftwares: function (keyword) {
            if (handlers.search)
                handlers.search(String(keyword === undefined ? "" : keyword));
            else
                goHomeSearch(String(keyword === undefined ? "" : keyword));
        },
        listUpgradeSoftwares: function () {
            if (handlers.refresh)
                handlers.refresh();
        },
        clipboardPaste: function (text) {
            if (handlers.paste)
                handlers.paste(String(text === undefined ? "" : text));
        },
        clipboardCut: function () {
            if (handlers.cut)
                handlers.cut();
        },
        initUpdateSoftwares: function () { if (handlers.refresh) handlers.refresh(); },
        initUninstallSoftwares: function () { if (handlers.refresh) handlers.refresh(); },
        initIgnoreSoftwares: function () { if (handlers.refresh) handlers.refresh(); },
        canBeUpdatedNum: function (list) { if (handlers.upgradeCount) handlers.upgradeCount(toList(list).length); },
        updateIgnoreNum: function (n) { if (handlers.ignoreCount) handlers.ignoreCount(SwcLogic.toNumber(n, 0)); },
        updatingTaskList: function (id, categoryId, softwareId, packageName, title, percent, state, size, command) {
            var row = { id: String(id), packageName: String(packageName || ""), title: String(title || packageName || ""),
                        percent: SwcLogic.toNumber(percent, 0), state: String(state || ""),
                        size: SwcLogic.toNumber(size, 0), command: String(command || "") };
            for (var i = 0; i < windowTasks.rows.length; i++) {
                if (windowTasks.rows[i].id === row.id) {
                    windowTasks.rows.splice(i, 1, row);
                    return;
                }
            }
            windowTasks.rows.push(row);
        },
        repairStateChanged: function (state) {
            acceptRepairState(state);
        },
        removeTr: function (id) {
            for (var i = 0; i < windowTasks.rows.length; i++) {
                if (windowTasks.rows[i].id === String(id)) {
                    windowTasks.rows.splice(i, 1);
                    return;
                }
            }
        }
    };

    for (var fn in contract) {
        if (contract.hasOwnProperty(fn))
            window[fn] = safely(fn, contract[fn]);
    }

    function goHomeSearch(keyword) {
        try {
            SwcBridge.selectHomeMenu();
        } catch (e) {
            // The menu mark is cosmetic; the search still runs.
        }
        window.location.href = "home.html#" + encodeURIComponent(JSON.stringify({ q: keyword }));
    }

    // ---- Answers that take a while ----------------------------------------

    var POLL_MS = 30;
    var GIVE_UP_MS = 60000;

    // Asks the program until its answer is no longer {"state": "working"},
    // then done(answer). A failed call, a missing answer or one that never
    // stops working within a minute ends as {"state": "failed", "error"}
    // with the caller's texts (words.noAnswer, words.timedOut: catalogue keys).
    function pollUntilReady(ask, done, words) {
        var started = new Date().getTime();
        function step() {
            var answer;
            try {
                answer = ask();
            } catch (e) {
                done({ state: "failed", error: describe(e).message });
                return;
            }
            if (!answer || answer.state !== "working") {
                done(answer || { state: "failed", error: SwcI18n.t(words.noAnswer) });
                return;
            }
            if (new Date().getTime() - started > GIVE_UP_MS) {
                done({ state: "failed", error: SwcI18n.t(words.timedOut) });
                return;
            }
            window.setTimeout(step, POLL_MS);
        }
        step();
    }

    // ---- Errors that must never leave a blank page ---------------------

    function describe(error) {
        if (error instanceof SwcBridge.Error)
            return { message: error.message, detail: error.detail };
        return { message: SwcI18n.t("ui.pageError"), detail: String(error && error.message ? error.message : error) };
    }

    // Without Vue (or when mounting failed) the page is drawn by hand.
    function showFatal(error, where) {
        var info = describe(error);
        var root = document.getElementById("app") || document.body;
        if (!root)
            return;
        while (root.firstChild)
            root.removeChild(root.firstChild);
        var box = document.createElement("div");
        box.className = "state error";
        box.id = "fatal-error";
        var badge = document.createElement("div");
        badge.className = "badge";
        badge.textContent = "!";
        var title = document.createElement("h2");
        title.textContent = info.message;
        var detail = document.createElement("p");
        detail.className = "detail";
        detail.textContent = where ? SwcI18n.fmt("common.withDetail", where, info.detail) : info.detail;
        var actions = document.createElement("div");
        actions.className = "actions";
        var retry = document.createElement("a");
        retry.className = "btn";
        retry.href = "javascript:location.reload()";
        retry.textContent = SwcI18n.t("common.retry");
        var home = document.createElement("a");
        home.className = "btn ghost";
        home.href = "home.html";
        home.textContent = SwcI18n.t("common.backHome");
        actions.appendChild(retry);
        actions.appendChild(home);
        box.appendChild(badge);
        box.appendChild(title);
        box.appendChild(detail);
        box.appendChild(actions);
        root.appendChild(box);
        root.removeAttribute("v-cloak");
        window.swcFatal = info;
    }

    // Runs a step of a page; a failure becomes the page's error state.
    function attempt(vm, fn) {
        try {
            vm.error = null;
            return fn();
        } catch (e) {
            vm.error = describe(e);
            return undefined;
        }
    }

    // The repair banner above a page: its own small instance, so no page
    // has to make room for it in its template.
    function mountRepairBanner() {
        var app = document.getElementById("app");
        if (!app || !app.parentNode || document.getElementById("repair-banner-host"))
            return;
        try {
            acceptRepairState(SwcBridge.packageSystemState());
        } catch (e) {
            return;   // a program that cannot tell offers no repair
        }
        var host = document.createElement("div");
        host.id = "repair-banner-host";
        app.parentNode.insertBefore(host, app);
        new Vue({ el: host, template: '<div id="repair-banner-host"><swc-repair-banner></swc-repair-banner></div>' });
    }

    // Mounts a page's Vue instance; any failure is shown, not swallowed.
    function start(options, pageHandlers) {
        handlers = pageHandlers || {};
        if (handlers.visibleNames)
            visibleNames = handlers.visibleNames;
        try {
            Vue.config.errorHandler = function (e, vm, info) {
                if (vm && vm.$root && vm.$root.$data.hasOwnProperty("error"))
                    vm.$root.error = describe(e);
                else
                    showFatal(e, info);
            };
            options.el = options.el || "#app";
            if (handlers.repairBanner !== false)
                mountRepairBanner();
            window.app = new Vue(options);
            return window.app;
        } catch (e) {
            showFatal(e, SwcI18n.t("ui.where.start"));
            return null;
        }
    }

    window.onerror = function (message) {
        if (!window.app)
            showFatal(message, SwcI18n.t("ui.where.script"));
        return false;
    };

    // ---- Components ----------------------------------------------------

    Vue.component("swc-app-icon", {
        props: { name: String, size: { type: String, default: "" } },
        data: function () { return { failed: false }; },
        watch: { name: function () { this.failed = false; } },
        computed: {
            src: function () {
                return this.failed ? "../data/images/default.png" : SwcLogic.iconPath(this.name);
            }
        },
        template: '<img class="app-icon" :class="size" :src="src" alt="" @error="failed = true">'
    });

    Vue.component("swc-stars", {
        props: { value: Number, editable: Boolean, showValue: Boolean },
        data: function () { return { hover: 0 }; },
        computed: {
            slots: function () { return SwcLogic.stars(this.hover || this.value || 0); }
        },
        methods: {
            rate: function (n) { if (this.editable) this.$emit("rate", n); }
        },
        template:
            '<span class="stars" :class="{ editable: editable }" @mouseleave="hover = 0">' +
            '<span v-for="(kind, i) in slots" :key="i" class="star" :class="kind"' +
            ' :tabindex="editable ? 0 : null" :aria-label="$fmt(\'ui.star\', i + 1)"' +
            ' @mouseenter="editable && (hover = i + 1)" @click="rate(i + 1)" @keydown.enter="rate(i + 1)">' +
            '\u2605</span>' +
            '<span v-if="showValue" class="value">{{ value > 0 ? value.toFixed(1) : $t("ui.noRating") }}</span>' +
            '</span>'
    });

    Vue.component("swc-progress", {
        props: { percent: Number, transfer: String, speed: String, label: String },
        computed: {
            known: function () { return this.percent >= 0; },
            width: function () { return (this.known ? this.percent : 30) + "%"; }
        },
        template:
            '<div class="progress" :class="{ indeterminate: !known }" role="progressbar"' +
            ' :aria-valuenow="known ? percent : null" aria-valuemin="0" aria-valuemax="100">' +
            '<div class="bar"><div class="fill" :style="{ width: width }"></div></div>' +
            '<div class="figures"><span v-if="label">{{ label }}</span>' +
            '<span class="percent" v-if="known">{{ percent }}%</span>' +
            '<span class="transfer" v-if="transfer">{{ transfer }}</span>' +
            '<span class="speed" v-if="speed">{{ speed }}</span></div>' +
            '</div>'
    });

    // One button for a package, its look and action given by the status code.
    Vue.component("swc-action-button", {
        props: { name: String, code: Number, runnable: Boolean, size: { type: String, default: "" } },
        computed: {
            state: function () { return SwcLogic.buttonState(this.code, this.runnable); }
        },
        methods: {
            press: function () {
                if (this.state.action !== "none")
                    this.$emit("act", this.state.action);
            }
        },
        template:
            '<button type="button" class="btn action" :class="[state.kind, size]" :disabled="state.action === \'none\'"' +
            ' :data-action="state.action" @click.stop="press">{{ state.label }}</button>'
    });

    Vue.component("swc-pager", {
        props: { current: Number, pages: Number },
        computed: {
            numbers: function () { return SwcLogic.pageNumbers(this.current, this.pages, 2); }
        },
        methods: {
            go: function (n) {
                if (typeof n === "number" && n >= 1 && n <= this.pages && n !== this.current)
                    this.$emit("go", n);
            }
        },
        template:
            '<nav class="pager" v-if="pages > 1" :aria-label="$t(\'ui.pager\')">' +
            '<button type="button" class="btn prev" :disabled="current <= 1" @click="go(current - 1)">{{ $t("ui.prev") }}</button>' +
            '<template v-for="(n, i) in numbers">' +
            '<span v-if="typeof n !== \'number\'" class="gap" :key="\'g\' + i">{{ n }}</span>' +
            '<button v-else type="button" class="btn number" :class="{ current: n === current }" :key="n"' +
            ' :aria-current="n === current ? \'page\' : null" @click="go(n)">{{ n }}</button>' +
            '</template>' +
            '<button type="button" class="btn next" :disabled="current >= pages" @click="go(current + 1)">{{ $t("ui.next") }}</button>' +
            '</nav>'
    });

    Vue.component("swc-empty", {
        props: { title: String, badge: { type: String, default: "?" } },
        template:
            '<div class="state empty"><div class="badge">{{ badge }}</div><h2>{{ title }}</h2>' +
            '<slot></slot></div>'
    });

    Vue.component("swc-error", {
        props: { error: Object },
        methods: {
            retry: function () { this.$emit("retry"); }
        },
        template:
            '<div class="state error" role="alert"><div class="badge">!</div><h2>{{ error.message }}</h2>' +
            '<p>{{ $t("ui.errorHint") }}</p>' +
            '<p class="detail" v-if="error.detail">{{ error.detail }}</p>' +
            '<div class="actions"><button type="button" class="btn retry" @click="retry">{{ $t("common.retry") }}</button>' +
            '<a class="btn ghost" href="home.html">{{ $t("common.backHome") }}</a></div></div>'
    });

    // A catalogue entry as a card: icon, title, summary, rating, size, button.
    Vue.component("swc-software-item", {
        props: { item: Object, code: Number, task: Object },
        computed: {
            score: function () { return SwcLogic.averageScore(this.item.score, this.item.ratercount); },
            size: function () { return SwcLogic.formatSize(this.item.size); },
            categoryTitle: function () { return SwcI18n.category(this.item.ctitle); },
            running: function () { return this.task && (this.task.phase === "running" || this.task.phase === "waiting"); }
        },
        methods: {
            details: function () { this.$emit("details", this.item); },
            act: function (action) { this.$emit("act", action, this.item); }
        },
        template:
            '<div class="card software" :data-software="item.software">' +
            '<swc-app-icon :name="item.software"></swc-app-icon>' +
            '<div class="body">' +
            '<a class="title clip text" href="javascript:void(0)" @click="details" :title="item.title">{{ item.title || item.software }}</a>' +
            '<div class="summary text">{{ item.short_desc || $t("common.noSummary") }}</div>' +
            '<div class="meta"><swc-stars :value="score"></swc-stars><span>{{ size }}</span>' +
            '<span v-if="item.ctitle" class="clip">{{ categoryTitle }}</span></div>' +
            '<swc-progress v-if="running" :percent="task.progress" :transfer="task.transferText" :speed="task.speedText"></swc-progress>' +
            '</div>' +
            '<div class="actions"><swc-action-button :name="item.software" :code="code" :runnable="!!item.cmd" size="small"' +
            ' @act="act"></swc-action-button></div>' +
            '</div>'
    });

    // "软件包系统需要修复" with "修复" while dpkg needs repair; the repair's
    // progress while it runs; nothing while the package system is sound.
    Vue.component("swc-repair-banner", {
        data: function () { return { repair: repair }; },
        computed: {
            banner: function () { return SwcLogic.repairBanner(this.repair.state); }
        },
        methods: {
            start: function () {
                try {
                    this.repair.error = "";
                    SwcBridge.repairPackageSystem();
                } catch (e) {
                    var info = describe(e);
                    this.repair.error = SwcI18n.fmt("common.withDetail", info.message, info.detail);
                }
            }
        },
        template:
            '<div class="banner repair-banner" id="repair-banner" v-if="banner.shown" role="alert"' +
            ' :data-state="banner.state">' +
            '<span class="text"><strong class="title">{{ banner.title }}</strong>' +
            '<span class="detail" v-if="banner.detail">{{ banner.detail }}</span>' +
            '<span class="detail error" v-if="repair.error">{{ repair.error }}</span></span>' +
            '<button type="button" class="btn small" id="repair-button" :disabled="!banner.canRepair"' +
            ' @click="start">{{ banner.buttonText }}</button>' +
            '</div>'
    });

    Vue.component("swc-task-row", {
        props: { task: Object, compact: Boolean },
        methods: {
            emit: function (what) { this.$emit(what, this.task); }
        },
        template:
            '<div class="task" :class="task.phase" :data-software="task.software" :data-phase="task.phase">' +
            '<swc-app-icon :name="task.software" size="small"></swc-app-icon>' +
            '<div class="body">' +
            '<div class="title clip text">{{ task.title }} <span class="muted" v-if="!compact">{{ task.commandText }}</span></div>' +
            '<div class="state-line"><span class="state-text">{{ task.stateText }}</span>' +
            '<span v-if="task.phase !== \'running\' && task.transferText">{{ task.transferText }}</span></div>' +
            '<div class="reason text" v-if="task.reason">{{ task.reason }}</div>' +
            '<swc-progress v-if="task.phase === \'running\' || (task.phase === \'waiting\' && task.progress >= 0)" :percent="task.progress"' +
            ' :transfer="task.transferText" :speed="task.speedText"></swc-progress>' +
            '</div>' +
            '<div class="actions">' +
            '<button type="button" class="btn small ghost pause" v-if="task.canPause" @click="emit(\'pause\')">{{ $t("common.pause") }}</button>' +
            '<button type="button" class="btn small resume" v-if="task.canResume" @click="emit(\'resume\')">' +
            '{{ task.needsRepair ? $t("ui.retryRepair") : $t("common.resume") }}</button>' +
            '<button type="button" class="btn small danger cancel" v-if="task.canCancel" @click="emit(\'cancel\')">{{ $t("common.cancel") }}</button>' +
            '<button type="button" class="btn small ghost dismiss" v-if="task.phase === \'done\' || task.phase === \'cancelled\' || task.phase === \'failed\'"' +
            ' @click="emit(\'dismiss\')" :aria-label="$t(\'ui.dismissLabel\')">{{ $t("ui.dismiss") }}</button>' +
            '</div></div>'
    });

    // Task actions shared by every page that shows tasks.
    function taskAction(what, task) {
        if (what === "pause")
            SwcBridge.pause(task.software, task.version);
        else if (what === "cancel")
            SwcBridge.cancel(task.software, task.version);
        else if (what === "resume") {
            if (task.command === "upgrade")
                SwcBridge.upgrade(task.software, task.version);
            else
                SwcBridge.install(task.software, task.version);
        } else if (what === "dismiss") {
            SwcBridge.forgetTask(task.software);
            forgetTask(task.software);
        }
    }

    // The action of a software button (SwcLogic.buttonState). Resuming asks
    // for the same task again; the worker continues the partial download.
    function softwareAction(action, name, version, title) {
        var task = tasks.rows[name];
        // A page with the install confirmation asks first when the task
        // would remove other packages.
        if ((action === "install" || action === "upgrade") && typeof SwcInstall !== "undefined")
            SwcInstall.start(action, name, version, title);
        else if (action === "install")
            SwcBridge.install(name, version);
        else if (action === "upgrade")
            SwcBridge.upgrade(name, version);
        else if (action === "resume")
            taskAction("resume", task || { software: name, version: version, command: "install" });
        else if (action === "remove")
            SwcBridge.remove(name, version);
        else if (action === "open")
            SwcBridge.openSoftware(name);
    }

    // What the upgrade and removal pages share: a list of installed
    // software read from the program, filtered by keyword, paged here, with
    // each row's status following the program's reports. load(keyword)
    // returns the rows (installed-list JSON form).
    function installedListMixin(load, pageSize) {
        return {
            data: function () {
                return { rows: [], keyword: "", shownKeyword: "", pageNo: 1, loaded: false, error: null,
                         actionError: null, status: status, tasks: tasks };
            },
            computed: {
                paged: function () { return SwcLogic.slicePage(this.visibleRows, this.pageNo, pageSize); }
            },
            methods: {
                refresh: function () {
                    var vm = this;
                    SwcUi.attempt(vm, function () {
                        vm.rows = load(vm.shownKeyword);
                        vm.loaded = true;
                        var names = [];
                        for (var i = 0; i < vm.rows.length; i++)
                            names.push(vm.rows[i].packageName);
                        SwcBridge.askStatus(names);
                    });
                },
                search: function () {
                    this.shownKeyword = this.keyword.replace(/^\s+|\s+$/g, "");
                    this.pageNo = 1;
                    this.refresh();
                },
                clearSearch: function () {
                    this.keyword = "";
                    this.search();
                },
                codeOf: function (row) {
                    return this.status.codes.hasOwnProperty(row.packageName) ? this.status.codes[row.packageName]
                        : SwcLogic.toNumber(row.status, 3);
                },
                taskOf: function (row) { return this.tasks.rows[row.packageName] || null; },
                sizeOf: function (row) { return SwcLogic.formatSize(row.size); },
                run: function (fn) {
                    try {
                        this.actionError = null;
                        fn();
                    } catch (e) {
                        this.actionError = describe(e);
                    }
                },
                taskAction: function (what, row) {
                    var task = this.taskOf(row);
                    if (task)
                        this.run(function () { taskAction(what, task); });
                }
            },
            mounted: function () {
                var vm = this;
                SwcUi.attempt(vm, function () { loadTasks(); });
                this.refresh();
            }
        };
    }

    // Refreshes a list page after a task of one of its packages ended.
    function refreshAfterTask(view) {
        if (SwcLogic.isFinished(view) && window.app && window.app.refresh)
            window.setTimeout(function () { window.app.refresh(); }, 0);
    }

    // Category icons of our own: a line drawing on a coloured disc, drawn
    // at twice the size they show at. Chosen by words of the catalogue's own
    // (Chinese) category title; never shown.
    var CATEGORY_ICONS = [
        ["全部", "all"], ["系统", "system"], ["开发", "develop"], ["网络", "network"], ["办公", "office"], // catalogue data, not shown
        ["文档", "office"], ["图形", "graphics"], ["图像", "graphics"], ["影音", "media"], ["音", "media"], // catalogue data, not shown
        ["游戏", "games"], ["教育", "education"], ["科学", "education"], ["桌面", "desktop"], // catalogue data, not shown
        ["数据", "database"], ["程序库", "library"], ["库", "library"] // catalogue data, not shown
    ];

    function categoryIcon(title) {
        var text = String(title || "");
        for (var i = 0; i < CATEGORY_ICONS.length; i++) {
            if (text.indexOf(CATEGORY_ICONS[i][0]) >= 0)
                return "img/cat-" + CATEGORY_ICONS[i][1] + ".png";
        }
        return "img/cat-other.png";
    }

    return {
        status: status,
        tasks: tasks,
        windowTasks: windowTasks,
        repair: repair,
        setStatus: setStatus,
        statusOf: statusOf,
        acceptTask: acceptTask,
        taskRows: taskRows,
        forgetTask: forgetTask,
        loadTasks: loadTasks,
        taskCount: taskCount,
        clearFinishedTasks: clearFinishedTasks,
        taskAction: taskAction,
        softwareAction: softwareAction,
        installedListMixin: installedListMixin,
        refreshAfterTask: refreshAfterTask,
        categoryIcon: categoryIcon,
        describe: describe,
        pollUntilReady: pollUntilReady,
        attempt: attempt,
        start: start,
        showFatal: showFatal,
        goHomeSearch: goHomeSearch
    };
})();
