// Details of one package (view_software.html?software=NAME): one main button
// that follows the package's status, the progress of its task, and scoring.
(function () {
    "use strict";

    var name = SwcLogic.queryParam(window.location.search, "software");

    SwcUi.start({
        data: {
            name: name,
            item: null,
            category: "",
            error: null,
            actionError: null,
            scored: false,
            myScore: 0,
            pick: 0,
            comment: "",
            scoreError: "",
            status: SwcUi.status,
            tasks: SwcUi.tasks,
            // What an install would download and take on disk (QT.previewInstall).
            installPreview: null
        },
        computed: {
            code: function () {
                // Reading the store here makes Vue follow its changes.
                return this.status.codes.hasOwnProperty(this.name) ? this.status.codes[this.name]
                    : SwcLogic.toNumber(this.item ? this.item.softwareStatus : 1, 1);
            },
            task: function () { return this.tasks.rows[this.name] || null; },
            score: function () { return this.item ? SwcLogic.averageScore(this.item.score, this.item.ratercount) : 0; },
            raters: function () { return this.item ? SwcLogic.toNumber(this.item.ratercount, 0) : 0; },
            size: function () { return this.item ? SwcLogic.formatSize(this.item.size, SwcI18n.t("common.unknown")) : ""; },
            installSize: function () {
                return this.item ? SwcInstall.sizeText(this.installPreview, this.code === SwcLogic.STATUS.UPGRADABLE) : "";
            },
            removable: function () { return SwcLogic.isRemovable(this.code); }
        },
        methods: {
            load: function () {
                var vm = this;
                SwcUi.attempt(vm, function () {
                    if (!vm.name) {
                        vm.item = null;
                        return;
                    }
                    vm.item = SwcBridge.software(vm.name);
                    if (!vm.item)
                        return;
                    document.title = SwcI18n.fmt("details.pageTitle", vm.item.title || vm.name);
                    var category = SwcBridge.categoryOf(vm.name);
                    vm.category = category ? SwcI18n.category(category.title) : "";
                    vm.scored = SwcBridge.scoredToday(vm.name);
                    SwcUi.loadTasks();
                    SwcBridge.askStatus([vm.name]);
                    vm.loadInstallPreview();
                });
            },
            loadInstallPreview: function () {
                var vm = this;
                vm.installPreview = null;
                SwcInstall.preview([vm.name], function (answer) { vm.installPreview = answer; });
            },
            back: function () {
                if (window.history.length > 1)
                    window.history.back();
                else
                    window.location.href = "home.html";
            },
            run: function (fn) {
                try {
                    this.actionError = null;
                    fn();
                } catch (e) {
                    this.actionError = SwcUi.describe(e);
                }
            },
            act: function (action) {
                var vm = this;
                vm.run(function () { SwcUi.softwareAction(action, vm.name, vm.item.cversion, vm.item.title); });
            },
            remove: function () {
                var vm = this;
                vm.run(function () { SwcBridge.remove(vm.name, vm.item.cversion); });
            },
            taskAction: function (what) {
                var vm = this;
                vm.run(function () { SwcUi.taskAction(what, vm.task); });
            },
            openHomepage: function () {
                var vm = this;
                vm.run(function () { SwcBridge.openURL(vm.item.homepage); });
            },
            choose: function (n) { this.pick = n; },
            submitScore: function () {
                var vm = this;
                vm.scoreError = "";
                try {
                    if (SwcBridge.scoredToday(vm.name)) {
                        vm.scored = true;
                        return;
                    }
                    if (!SwcBridge.recordScore(vm.name, vm.comment, vm.pick)) {
                        vm.scoreError = SwcI18n.t("details.scoreFailed");
                        return;
                    }
                    SwcBridge.markScored(vm.name);
                    vm.myScore = vm.pick;
                    vm.scored = true;
                } catch (e) {
                    vm.scoreError = SwcUi.describe(e).message;
                }
            },
            commentMenu: function () {
                var box = document.getElementById("comment");
                var selected = box ? box.value.substring(box.selectionStart, box.selectionEnd) : "";
                try {
                    SwcBridge.popCommentMenu(selected);
                } catch (e) {
                    // Without the menu the box still takes keyboard copy and paste.
                }
            }
        },
        mounted: function () {
            this.load();
            SwcRemoval.loadOverview();
        }
    }, {
        visibleNames: function () { return name ? [name] : []; },
        // An install or removal changes what may be removed.
        task: function (view) {
            if (SwcLogic.isFinished(view)) {
                SwcRemoval.loadOverview();
                if (window.app && window.app.item && view.software === window.app.name)
                    window.app.loadInstallPreview();
            }
        },
        paste: function (text) {
            var box = document.getElementById("comment");
            if (!box)
                return;
            var start = box.selectionStart, end = box.selectionEnd;
            window.app.comment = box.value.substring(0, start) + text + box.value.substring(end);
        },
        cut: function () {
            var box = document.getElementById("comment");
            if (!box)
                return;
            window.app.comment = box.value.substring(0, box.selectionStart) + box.value.substring(box.selectionEnd);
        }
    });
})();
