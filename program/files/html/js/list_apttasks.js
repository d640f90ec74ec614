// Every package task with its state, progress, bytes and speed; pause,
// resume and cancel. Shared by the task page and the small task window.
(function () {
    "use strict";

    SwcUi.start({
        data: { error: null, actionError: null, tasks: SwcUi.tasks, windowTasks: SwcUi.windowTasks },
        computed: {
            rows: function () {
                var order = this.tasks.order, list = [];
                for (var i = 0; i < order.length; i++) {
                    if (this.tasks.rows[order[i]])
                        list.push(this.tasks.rows[order[i]]);
                }
                return list;
            },
            windowRows: function () { return this.windowTasks.rows; },
            running: function () { return this.rows.filter(function (t) { return t.phase === "running"; }).length; },
            waiting: function () {
                return this.rows.filter(function (t) { return t.phase === "waiting"; }).length + this.windowRows.length;
            },
            finished: function () { return this.rows.filter(SwcLogic.isFinished).length; }
        },
        methods: {
            reload: function () {
                var vm = this;
                SwcUi.attempt(vm, function () { SwcUi.loadTasks(); });
            },
            act: function (what, task) {
                try {
                    this.actionError = null;
                    if (what === "clear")
                        SwcUi.clearFinishedTasks();
                    else
                        SwcUi.taskAction(what, task);
                } catch (e) {
                    this.actionError = SwcUi.describe(e);
                }
            },
            clearFinished: function () {
                var vm = this;
                vm.act("clear", null);
            }
        },
        mounted: function () {
            this.reload();
        }
    }, {});
})();
