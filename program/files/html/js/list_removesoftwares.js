// Installed software: find, open and remove.
(function () {
    "use strict";

    function twoDigits(n) {
        return (n < 10 ? "0" : "") + n;
    }

    SwcUi.start({
        mixins: [SwcUi.installedListMixin(SwcBridge.removable, 20)],
        data: { confirming: "" },
        computed: {
            visibleRows: function () { return this.rows; }
        },
        methods: {
            isInstalled: function (row) { return SwcLogic.isRemovable(this.codeOf(row)); },
            busyLabel: function (row) { return SwcLogic.buttonState(this.codeOf(row), false).label; },
            installedOn: function (row) {
                var ms = SwcLogic.toNumber(row.installedTime, 0);
                if (ms <= 0)
                    return "";
                var d = new Date(ms);
                return d.getFullYear() + "-" + twoDigits(d.getMonth() + 1) + "-" + twoDigits(d.getDate());
            },
            details: function (row) {
                window.location.href = "view_software.html?software=" + encodeURIComponent(row.packageName);
            },
            open: function (row) {
                this.run(function () { SwcBridge.openSoftware(row.packageName); });
            },
            remove: function (row) {
                this.confirming = "";
                this.run(function () { SwcBridge.remove(row.packageName, row.cv); });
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
