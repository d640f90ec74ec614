// Page logic without DOM or program objects: paging arithmetic, button
// states by software status code, task records to display rows, byte and
// speed formatting. Plain ES5 so the tests can call every function in the
// program's own web engine.
var SwcLogic = (function () {
    "use strict";

    var PAGE_SIZE = 12;

    // The page catalogue's words (js/swc-i18n.js, i18n/<language>.js).
    function text(key) {
        return SwcI18n.t(key);
    }

    function format(key) {
        return SwcI18n.fmt.apply(null, arguments);
    }

    // The program's software status codes (tasks, the installed table,
    // button states); the numbers are what the program sends.
    var STATUS = {
        NOT_INSTALLED: 1, INSTALLING: 2, INSTALLED: 3, REMOVING: 5, REMOVED: 6, UPGRADABLE: 7,
        UPGRADING: 8, UPGRADED: 9, CANCELLING: 11, CANCELLED: 12, PAUSING: 14, PAUSED: 15
    };

    function toNumber(value, fallback) {
        if (typeof value === "number")
            return isFinite(value) ? value : fallback;
        if (typeof value === "string" && /^\s*-?\d+(\.\d+)?\s*$/.test(value))
            return parseFloat(value);
        return fallback;
    }

    // Keywords travel to the search slots as UTF-8 bytes, one byte per
    // character; the program decodes them back.
    function toPageText(text) {
        return unescape(encodeURIComponent(String(text === undefined || text === null ? "" : text)));
    }

    function formatBytes(value) {
        var n = toNumber(value, -1);
        if (n < 0)
            return "";
        var units = ["B", "KB", "MB", "GB", "TB"];
        var unit = 0;
        while (n >= 1024 && unit < units.length - 1) {
            n /= 1024;
            unit++;
        }
        if (unit === 0)
            return Math.round(n) + " B";
        return (n >= 100 ? Math.round(n) : Math.round(n * 10) / 10) + " " + units[unit];
    }

    // The worker reports speed as text ("512.0KB/s"); a bare number is bytes
    // per second.
    function formatSpeed(value) {
        if (value === undefined || value === null)
            return "";
        var text = String(value).replace(/^\s+|\s+$/g, "");
        if (text === "" || text === "no")
            return "";
        var n = toNumber(text, -1);
        if (n >= 0)
            return n === 0 ? "" : formatBytes(n) + "/s";
        var m = /^(\d+(?:\.\d+)?)\s*([KMGT]?B)\/s$/i.exec(text);
        if (m) {
            var rate = Math.round(parseFloat(m[1]) * 10) / 10;
            return rate === 0 ? "" : rate + " " + m[2].toUpperCase() + "/s";
        }
        return text;
    }

    // Done and total bytes of a download: "1.2 MB / 3.4 MB"; empty while
    // nothing is known.
    function formatTransfer(done, total) {
        var t = toNumber(total, -1);
        if (t <= 0)
            return "";
        var d = Math.max(0, Math.min(toNumber(done, 0), t));
        return formatBytes(d) + " / " + formatBytes(t);
    }

    function formatSize(value, unknownText) {
        var n = toNumber(value, -1);
        return n > 0 ? formatBytes(n) : (unknownText === undefined ? text("size.unknown") : unknownText);
    }

    // The page form of a paged search: an empty object means no result.
    function pagerOf(page) {
        var total = page ? toNumber(page.totalCount, 0) : 0;
        if (total <= 0)
            return { total: 0, pages: 0, current: 0, hasPrev: false, hasNext: false, first: 0, last: 0 };
        var size = toNumber(page.pageSize, PAGE_SIZE) || PAGE_SIZE;
        var pages = Math.floor(total / size) + (total % size ? 1 : 0);
        var current = Math.max(1, Math.min(toNumber(page.currentPageNo, 1), pages));
        var first = (current - 1) * size + 1;
        return {
            total: total,
            pages: pages,
            current: current,
            hasPrev: current > 1,
            hasNext: current < pages,
            first: first,
            last: Math.min(first + size - 1, total)
        };
    }

    // Page buttons around the current page: the first and last page always,
    // up to `span` pages on each side of the current one, "…" for gaps.
    function pageNumbers(current, pages, span) {
        if (span === undefined)
            span = 2;
        var list = [];
        if (pages <= 0)
            return list;
        var from = Math.max(1, current - span);
        var to = Math.min(pages, current + span);
        if (from > 1) {
            list.push(1);
            if (from > 2)
                list.push(from === 3 ? 2 : "…");
        }
        for (var p = from; p <= to; p++)
            list.push(p);
        if (to < pages) {
            if (to < pages - 1)
                list.push(to === pages - 2 ? pages - 1 : "…");
            list.push(pages);
        }
        return list;
    }

    // A slice of a list for client-side paging (installed and upgradable
    // lists are not paged by the program).
    function slicePage(list, pageNo, size) {
        var total = list.length;
        var pages = Math.max(1, Math.ceil(total / size));
        var current = Math.max(1, Math.min(pageNo, pages));
        return { items: list.slice((current - 1) * size, current * size), current: current, pages: total ? pages : 0 };
    }

    var SORT_FIELDS = {
        rating: "score/ratercount",
        name: "title",
        downloads: "totalDownloadedCount"
    };

    function sortField(key) {
        return SORT_FIELDS.hasOwnProperty(key) ? SORT_FIELDS[key] : SORT_FIELDS.downloads;
    }

    function sortDirection(dir) {
        return dir === "asc" ? "asc" : "desc";
    }

    // What the one action button of a software shows for its status code.
    // action: install, open, upgrade, resume or none; busy: a task runs.
    function buttonState(code, runnable) {
        switch (toNumber(code, STATUS.NOT_INSTALLED)) {
        case STATUS.INSTALLING: return { label: text("button.installing"), action: "none", busy: true, kind: "busy" };
        case STATUS.INSTALLED:
        case STATUS.UPGRADED: return runnable ? { label: text("button.open"), action: "open", busy: false, kind: "open" }
                                : { label: text("button.installed"), action: "none", busy: false, kind: "done" };
        case STATUS.REMOVING: return { label: text("button.removing"), action: "none", busy: true, kind: "busy" };
        case STATUS.UPGRADABLE: return { label: text("button.upgrade"), action: "upgrade", busy: false, kind: "upgrade" };
        case STATUS.UPGRADING: return { label: text("button.upgrading"), action: "none", busy: true, kind: "busy" };
        case STATUS.CANCELLING: return { label: text("button.cancelling"), action: "none", busy: true, kind: "busy" };
        case STATUS.PAUSING: return { label: text("button.pausing"), action: "none", busy: true, kind: "busy" };
        case STATUS.PAUSED: return { label: text("button.resume"), action: "resume", busy: false, kind: "resume" };
        default: return { label: text("button.install"), action: "install", busy: false, kind: "install" };
        }
    }

    // Installed in some form, so it can be removed.
    function isRemovable(code) {
        var c = toNumber(code, STATUS.NOT_INSTALLED);
        return c === STATUS.INSTALLED || c === STATUS.UPGRADABLE || c === STATUS.UPGRADED;
    }

    // The commands a task row names; each has its words in the catalogue
    // (task.done.*, task.running.*, task.command.*, task.failed.*).
    var COMMANDS = { install: true, upgrade: true, remove: true, update: true, add_repository: true, repair: true };
    var FAILURE_KEY = {
        failed: "task.failure.failed",
        notAuthorized: "task.failure.notAuthorized",
        downloadFailed: "task.failure.downloadFailed",
        repoDownloadFailed: "task.failure.repoDownloadFailed",
        cacheBroken: "task.failure.cacheBroken",
        "": "task.failure.notStarted"
    };
    // Tasks on the package system as a whole: the worker's byte counts of
    // them ("100 B / 100 B") say nothing, their row says what they do.
    var WORDS_ONLY = { update: true, add_repository: true, repair: true };

    function commandText(kind, command, otherwise) {
        return COMMANDS.hasOwnProperty(command) ? text("task." + kind + "." + command) : otherwise;
    }

    function commandOf(record, previous) {
        var cmd = record.APT_CMD || "";
        if (COMMANDS.hasOwnProperty(cmd))
            return cmd;
        if (previous && previous.command)
            return previous.command;
        switch (toNumber(record.softwareStatus, STATUS.NOT_INSTALLED)) {
        case STATUS.REMOVING: return "remove";
        case STATUS.UPGRADING: return "upgrade";
        default: return "install";
        }
    }

    function isDownloading(record) {
        var total = toNumber(record.BYTES_TOTAL, 0);
        return total > 0 && toNumber(record.BYTES_DONE, 0) < total;
    }

    // One task record (as the program sends it) to a display row. previous:
    // the row shown so far for the same package, whose command survives the
    // pause and cancel reports.
    function taskView(record, previous) {
        var status = record.APT_EXEC_STATUS === undefined ? "" : String(record.APT_EXEC_STATUS);
        var command = commandOf(record, previous);
        var progress = toNumber(record.PROGRESS, -1);
        var view = {
            software: String(record.software || ""),
            title: String(record.title || record.software || ""),
            version: String(record.cversion || ""),
            command: command,
            commandText: commandText("command", command, command),
            status: status,
            phase: "running",
            stateText: "",
            reason: "",
            progress: progress < 0 ? -1 : Math.min(100, progress),
            transferText: WORDS_ONLY[command] ? "" : formatTransfer(record.BYTES_DONE, record.BYTES_TOTAL),
            speedText: "",
            canPause: false,
            canCancel: false,
            canResume: false,
            waitingForLock: false,
            needsRepair: false
        };
        var pausable = record.APT_PAUSE_STATUS === "yes";
        var cancellable = record.APT_CANCEL_STATUS === "yes";
        var packageTask = command === "install" || command === "upgrade";

        if (status === "pending") {
            view.phase = "waiting";
            view.stateText = text(record.APT_CMD === "pause" ? "task.pausing" : record.APT_CMD === "cancel" ? "task.cancelling" : "task.waiting");
            view.canCancel = record.APT_CMD !== "cancel";
            if (previous && (record.APT_CMD === "pause" || record.APT_CMD === "cancel")) {
                view.progress = previous.progress;
                view.transferText = previous.transferText;
                view.canCancel = false;
            }
        } else if (status === "inprogress") {
            view.phase = "running";
            if (toNumber(record.softwareStatus, 0) === STATUS.CANCELLING)
                view.stateText = text("task.cancelling");
            else if (toNumber(record.softwareStatus, 0) === STATUS.PAUSING)
                view.stateText = text("task.pausing");
            else if (String(record.progressText || "").indexOf(text("task.lockWaitPrefix")) === 0) {
                view.stateText = String(record.progressText);
                view.waitingForLock = true;
            } else if (isDownloading(record) && packageTask)
                view.stateText = text("task.downloading");
            else
                view.stateText = commandText("running", command, text("task.working"));
            view.speedText = isDownloading(record) && !WORDS_ONLY[command] ? formatSpeed(record.SPEED) : "";
            view.canPause = pausable && packageTask;
            view.canCancel = cancellable;
            if (view.progress < 0)
                view.progress = 0;
        } else if (status === "paused") {
            view.phase = "paused";
            view.stateText = text("task.paused");
            view.canResume = packageTask;
            view.canCancel = true;
        } else if (status === "success") {
            view.phase = "done";
            view.stateText = commandText("done", command, text("task.done"));
            view.progress = 100;
        } else if (status === "cancel") {
            view.phase = "cancelled";
            view.stateText = text("task.cancelled");
            view.progress = previous ? previous.progress : -1;
        } else if (status === "alreadyInstalled") {
            view.phase = "done";
            view.stateText = text("task.alreadyInstalled");
            view.progress = 100;
        } else if (status === "uptodate") {
            view.phase = "done";
            view.stateText = text("task.upToDate");
            view.progress = 100;
        } else if (status === "notInstalled") {
            view.phase = "failed";
            view.stateText = text("task.notInstalled");
            view.reason = text("task.notInstalledReason");
        } else if (String(record.progressText || "").indexOf(text("task.needsRepair")) === 0) {
            // Not a bare failure: the package system must be repaired first
            // (the banner offers it); then the task can be asked for again.
            view.phase = "failed";
            view.needsRepair = true;
            view.stateText = text("task.needsRepair");
            view.reason = String(record.progressText).substring(view.stateText.length).replace(/^(\uff1a|:\s*)/, "");
            view.canResume = packageTask;
        } else {
            view.phase = "failed";
            view.stateText = commandText("failed", command, text("task.failed"));
            view.reason = record.progressText ? readableReason(String(record.progressText))
                                              : (FAILURE_KEY.hasOwnProperty(status) ? text(FAILURE_KEY[status])
                                                                                    : format("task.unknownStatus", status));
            view.canResume = packageTask && status === "downloadFailed";
            view.canCancel = status === "downloadFailed";
        }
        if (view.phase === "waiting" || view.phase === "running")
            view.progressText = view.progress >= 0 ? view.progress + "%" : "";
        else
            view.progressText = "";
        return view;
    }

    // The worker's reasons are plain ASCII; the ones a user must act on
    // are told in the page's words. "removal refused: it would remove
    // a (protected), b (needed by the software center)".
    var REFUSED = "removal refused: it would remove ";
    var KEEP_KEY = { essential: "reason.kind.essential", required: "reason.kind.essential",
                     "protected": "reason.kind.protected", "needed by the software center": "reason.kind.program" };

    // An install or upgrade that would remove other packages is not run;
    // they are named in the removal preview's words.
    var UNCONFIRMED = "removal not confirmed: it would remove ";
    // The run itself stopped: it would have removed more than was confirmed.
    var GUARD = "removal not confirmed: the run would also remove ";
    var PLAIN_KEY = { "invalid package name": "reason.invalidName" };

    function readableReason(text) {
        if (PLAIN_KEY.hasOwnProperty(text))
            return SwcI18n.t(PLAIN_KEY[text]);
        if (text.indexOf(UNCONFIRMED) === 0) {
            var others = text.substring(UNCONFIRMED.length).split(", ");
            return SwcI18n.fmt("reason.unconfirmed", others.length, others.join(SwcI18n.t("common.listSeparator")));
        }
        if (text.indexOf(GUARD) === 0) {
            var more = text.substring(GUARD.length).split(", ");
            return SwcI18n.fmt("reason.unconfirmedRun", more.length, more.join(SwcI18n.t("common.listSeparator")));
        }
        if (text.indexOf(REFUSED) !== 0)
            return text;
        var parts = text.substring(REFUSED.length).split(", ");
        var names = [];
        for (var i = 0; i < parts.length; i++) {
            var m = /^(.*) \((.*)\)$/.exec(parts[i]);
            names.push(m ? SwcI18n.fmt("reason.keptName", m[1], KEEP_KEY.hasOwnProperty(m[2]) ? SwcI18n.t(KEEP_KEY[m[2]]) : m[2])
                         : parts[i]);
        }
        return SwcI18n.fmt("reason.refused", names.join(SwcI18n.t("common.listSeparator")));
    }

    // The package system's repair state as the banner shows it. state: the
    // program's answer ({"state": "clean" | "needed" | "repairing", "reason",
    // "message", "progress"}). shown: whether there is a banner at all.
    function repairBanner(state) {
        var s = state && typeof state === "object" ? state : {};
        var kind = s.state === "needed" || s.state === "repairing" ? s.state : "clean";
        var progress = toNumber(s.progress, -1);
        var message = String(s.message || "");
        var banner = { shown: kind !== "clean", state: kind, title: "", detail: "", buttonText: text("repair.button"),
                       canRepair: kind === "needed" };
        if (kind === "needed") {
            banner.title = text("repair.needed");
            banner.detail = message ? format("repair.lastFailed", message) : String(s.reason || "");
        } else if (kind === "repairing") {
            banner.title = progress >= 0 ? format("repair.runningPercent", Math.min(100, progress)) : text("repair.running");
            banner.detail = message;
            banner.buttonText = text("repair.busy");
        }
        return banner;
    }

    function isFinished(view) {
        return view.phase === "done" || view.phase === "cancelled" || view.phase === "failed";
    }

    // The status code a finished or running task leaves its package in, for
    // the buttons of the same package elsewhere on the page.
    function statusAfter(record) {
        return toNumber(record.softwareStatus, STATUS.NOT_INSTALLED);
    }

    // Average rating from the rating total and the number of ratings, 0..5.
    function averageScore(score, raters) {
        var s = toNumber(score, 0);
        var r = toNumber(raters, 0);
        if (r <= 0 || s <= 0)
            return 0;
        return Math.round(Math.max(0, Math.min(5, s / r)) * 10) / 10;
    }

    // Whether any entry of a list carries a rating: the best-rated list of a
    // catalogue without ratings has none.
    function hasRatings(list) {
        for (var i = 0; list && i < list.length; i++) {
            if (averageScore(list[i].score, list[i].ratercount) > 0)
                return true;
        }
        return false;
    }

    // The entries of a list whose package is not in the other list.
    function withoutSoftware(list, others) {
        var seen = {};
        for (var i = 0; others && i < others.length; i++)
            seen[others[i].software] = true;
        var kept = [];
        for (var j = 0; list && j < list.length; j++) {
            if (!seen.hasOwnProperty(list[j].software))
                kept.push(list[j]);
        }
        return kept;
    }

    // Five star slots for a rating: "full", "half" or "empty".
    function stars(value) {
        var list = [];
        for (var i = 1; i <= 5; i++)
            list.push(value >= i ? "full" : value >= i - 0.5 ? "half" : "empty");
        return list;
    }

    function queryParam(search, name) {
        var text = String(search || "").replace(/^\?/, "");
        var parts = text.split("&");
        for (var i = 0; i < parts.length; i++) {
            var eq = parts[i].indexOf("=");
            var key = eq < 0 ? parts[i] : parts[i].substring(0, eq);
            if (key === name) {
                try {
                    return decodeURIComponent((eq < 0 ? "" : parts[i].substring(eq + 1)).replace(/\+/g, " "));
                } catch (e) {
                    return "";
                }
            }
        }
        return "";
    }

    // Path of a package's icon relative to the pages; the program keeps
    // icons under data/images/<package>/icon beside the pages' folder.
    function iconPath(packageName) {
        return "../data/images/" + encodeURIComponent(String(packageName || "")) + "/icon";
    }

    return {
        PAGE_SIZE: PAGE_SIZE,
        STATUS: STATUS,
        toNumber: toNumber,
        toPageText: toPageText,
        formatBytes: formatBytes,
        formatSpeed: formatSpeed,
        formatTransfer: formatTransfer,
        formatSize: formatSize,
        pagerOf: pagerOf,
        pageNumbers: pageNumbers,
        slicePage: slicePage,
        sortField: sortField,
        sortDirection: sortDirection,
        buttonState: buttonState,
        isRemovable: isRemovable,
        taskView: taskView,
        isFinished: isFinished,
        readableReason: readableReason,
        repairBanner: repairBanner,
        statusAfter: statusAfter,
        averageScore: averageScore,
        hasRatings: hasRatings,
        withoutSoftware: withoutSoftware,
        stars: stars,
        queryParam: queryParam,
        iconPath: iconPath
    };
})();
