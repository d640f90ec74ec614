// Installed software: find, open and remove. Applications (packages with a
// desktop entry) come first; the switch "显示全部软件包" shows the other
// packages after them. A search looks through both.
(function () {
    "use strict";

    SwcUi.start({
        mixins: [SwcUi.installedListMixin(SwcBridge.removable, 20)],
        data: { showAll: false, removal: SwcRemoval.overview },
        computed: {
            appRows: function () {
                var vm = this;
                return vm.rows.filter(function (row) { return vm.isApp(row); });
            },
            packageRows: function () {
                var vm = this;
                return vm.rows.filter(function (row) { return !vm.isApp(row); });
            },
            visibleRows: function () {
                if (this.showAll || this.shownKeyword)
                    return this.appRows.concat(this.packageRows);
                return this.appRows;
            },
            hiddenCount: function () { return this.rows.length - this.visibleRows.length; }
        },
        watch: {
            showAll: function () { this.pageNo = 1; }
        },
        methods: {
            isApp: function (row) { return SwcRemoval.isApplication(row.packageName); },
            titleOf: function (row) {
                var app = SwcRemoval.applicationName(row.packageName);
                if (row.title && row.title !== row.packageName)
                    return row.title;
                return app || row.title || row.packageName;
            },
            loadOverview: function () { SwcRemoval.loadOverview(); },
            isInstalled: function (row) { return SwcLogic.isRemovable(this.codeOf(row)); },
            busyLabel: function (row) { return SwcLogic.buttonState(this.codeOf(row), false).label; },
            installedOn: function (row) {
                var ms = SwcLogic.toNumber(row.installedTime, 0);
                if (ms <= 0)
                    return "";
                return SwcI18n.date(new Date(ms));
            },
            details: function (row) {
                window.location.href = "view_software.html?software=" + encodeURIComponent(row.packageName);
            },
            open: function (row) {
                this.run(function () { SwcBridge.openSoftware(row.packageName); });
            },
            remove: function (row) {
                this.run(function () { SwcBridge.remove(row.packageName, row.cv); });
            }
        },
        created: function () {
            SwcRemoval.loadOverview();
        }
    }, {
        refresh: function () { window.app.refresh(); },
        task: function (view) {
            // A removal changes what other packages may be removed.
            if (SwcLogic.isFinished(view) && view.command === "remove")
                SwcRemoval.loadOverview();
            SwcUi.refreshAfterTask(view);
        },
        visibleNames: function () {
            return window.app.rows.map(function (r) { return r.packageName; });
        }
    });
})();
