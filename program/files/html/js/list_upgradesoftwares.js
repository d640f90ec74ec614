// Upgradable software: upgrade one or all, ignore an upgrade and take the
// ignore back; the ignored ones are a tab of their own with their count.
// Security updates are marked and listed first; "全部升级" says what it
// downloads (QT.previewInstall over the pending upgrades).
(function () {
    "use strict";

    SwcUi.start({
        mixins: [SwcUi.installedListMixin(SwcBridge.upgradable, 20)],
        data: { tab: "upgradable", preview: null, previewKey: "" },
        computed: {
            pending: function () {
                var vm = this;
                var rows = vm.rows.filter(function (r) { return SwcLogic.toNumber(r.ignored, 0) !== 1; });
                // Stable: security updates first, the rest as listed.
                return rows.map(function (r, i) { return { row: r, i: i }; }).sort(function (a, b) {
                    return (vm.isSecurity(b.row) - vm.isSecurity(a.row)) || (a.i - b.i);
                }).map(function (e) { return e.row; });
            },
            securityNames: function () {
                var names = {};
                var list = this.preview && this.preview.state === "ready" ? (this.preview.security || []) : [];
                for (var i = 0; i < list.length; i++)
                    names[list[i]] = true;
                return names;
            },
            upgradeAllSize: function () {
                if (!this.preview || this.preview.state !== "ready" || !this.upgradableNow.length)
                    return "";
                return SwcI18n.fmt("install.upgradeAllSize", SwcInstall.bytes(this.preview.download));
            },
            ignored: function () { return this.rows.filter(function (r) { return SwcLogic.toNumber(r.ignored, 0) === 1; }); },
            visibleRows: function () { return this.tab === "ignored" ? this.ignored : this.pending; },
            upgradableNow: function () {
                var vm = this;
                return vm.pending.filter(function (r) { return vm.isUpgradable(r); });
            },
            pendingNames: function () {
                return this.rows.filter(function (r) { return SwcLogic.toNumber(r.ignored, 0) !== 1; })
                    .map(function (r) { return r.packageName; }).sort().join(" ");
            }
        },
        watch: {
            pendingNames: function () { this.loadPreview(); }
        },
        methods: {
            // The status check reports upgrading packages among the
            // installing ones; on this page they are upgrades.
            codeOf: function (row) {
                var code = this.status.codes.hasOwnProperty(row.packageName) ? this.status.codes[row.packageName]
                    : SwcLogic.toNumber(row.status, SwcLogic.STATUS.UPGRADABLE);
                return code === SwcLogic.STATUS.INSTALLING ? SwcLogic.STATUS.UPGRADING : code;
            },
            isSecurity: function (row) {
                return this.securityNames.hasOwnProperty(row.packageName) ? 1 : 0;
            },
            loadPreview: function () {
                var vm = this;
                var key = vm.pendingNames;
                if (key === vm.previewKey)
                    return;
                vm.previewKey = key;
                if (!key) {
                    vm.preview = null;
                    return;
                }
                SwcInstall.preview(key.split(" "), function (answer) {
                    if (vm.previewKey === key)
                        vm.preview = answer;
                });
            },
            isUpgradable: function (row) {
                return this.codeOf(row) === SwcLogic.STATUS.UPGRADABLE;
            },
            showTab: function (tab) {
                this.tab = tab;
                this.pageNo = 1;
            },
            details: function (row) {
                window.location.href = "view_software.html?software=" + encodeURIComponent(row.packageName);
            },
            act: function (action, row) {
                this.run(function () { SwcUi.softwareAction(action, row.packageName, row.nv, row.title); });
            },
            upgradeAll: function () {
                var list = this.upgradableNow.slice();
                this.run(function () { SwcInstall.startAll(list); });
            },
            setIgnored: function (row, ignored) {
                var vm = this;
                vm.run(function () {
                    SwcBridge.ignore(row.packageName, row.nv, ignored);
                    SwcBridge.refreshUpgradeCount();
                });
                vm.refresh();
            }
        }
    }, {
        refresh: function () { window.app.refresh(); },
        task: SwcUi.refreshAfterTask,
        visibleNames: function () {
            return window.app.rows.map(function (r) { return r.packageName; });
        }
    });
})();
