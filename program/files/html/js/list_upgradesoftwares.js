// Upgradable software: upgrade one or all, ignore an upgrade and take the
// ignore back; the ignored ones are a tab of their own with their count.
(function () {
    "use strict";

    SwcUi.start({
        mixins: [SwcUi.installedListMixin(SwcBridge.upgradable, 20)],
        data: { tab: "upgradable" },
        computed: {
            pending: function () { return this.rows.filter(function (r) { return SwcLogic.toNumber(r.ignored, 0) !== 1; }); },
            ignored: function () { return this.rows.filter(function (r) { return SwcLogic.toNumber(r.ignored, 0) === 1; }); },
            visibleRows: function () { return this.tab === "ignored" ? this.ignored : this.pending; },
            upgradableNow: function () {
                var vm = this;
                return vm.pending.filter(function (r) { return vm.isUpgradable(r); });
            }
        },
        methods: {
            // The status check reports upgrading packages among the
            // installing ones; on this page they are upgrades.
            codeOf: function (row) {
                var code = this.status.codes.hasOwnProperty(row.packageName) ? this.status.codes[row.packageName]
                    : SwcLogic.toNumber(row.status, SwcLogic.STATUS.UPGRADABLE);
                return code === SwcLogic.STATUS.INSTALLING ? SwcLogic.STATUS.UPGRADING : code;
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
                this.run(function () { SwcUi.softwareAction(action, row.packageName, row.nv); });
            },
            upgradeAll: function () {
                var list = this.upgradableNow.slice();
                this.run(function () {
                    for (var i = 0; i < list.length; i++)
                        SwcBridge.upgrade(list[i].packageName, list[i].nv);
                });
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
