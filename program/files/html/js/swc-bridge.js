// The one place that talks to the program: the window objects QT (catalogue,
// bookkeeping, package tasks) and Orb (the main window). Every answer is
// checked and parsed here once; a missing object, a missing slot, a slot that
// throws or an answer that is not what the program promises becomes a
// SwcBridge.Error with a message for the user, never a half-drawn page.
var SwcBridge = (function () {
    "use strict";

    function BridgeError(message, detail) {
        this.name = "SwcBridgeError";
        this.message = message;
        this.detail = detail || "";
    }
    BridgeError.prototype = new Error();
    BridgeError.prototype.constructor = BridgeError;

    function hostObject(name) {
        var object = window[name];
        if (!object)
            throw new BridgeError(SwcI18n.t("bridge.noProgram"), SwcI18n.fmt("bridge.noObject", name));
        return object;
    }

    function has(objectName, slot) {
        var object = window[objectName];
        return !!object && typeof object[slot] === "function";
    }

    function invoke(objectName, slot, args) {
        var object = hostObject(objectName);
        if (typeof object[slot] !== "function")
            throw new BridgeError(SwcI18n.t("bridge.unsupported"), SwcI18n.fmt("bridge.noSlot", objectName + "." + slot));
        try {
            return object[slot].apply(object, args || []);
        } catch (e) {
            throw new BridgeError(SwcI18n.t("bridge.failed"), SwcI18n.fmt("bridge.slotError", objectName + "." + slot, e));
        }
    }

    function parse(slot, text) {
        if (typeof text !== "string")
            throw new BridgeError(SwcI18n.t("bridge.badData"), SwcI18n.fmt("bridge.returnedType", slot, typeof text));
        if (text === "")
            return null;
        try {
            return JSON.parse(text);
        } catch (e) {
            throw new BridgeError(SwcI18n.t("bridge.badData"), SwcI18n.fmt("bridge.slotError", slot, e));
        }
    }

    function list(slot, text) {
        var value = parse(slot, text);
        if (value === null)
            return [];
        if (!(value instanceof Array))
            throw new BridgeError(SwcI18n.t("bridge.badData"), SwcI18n.fmt("bridge.noList", slot));
        return value;
    }

    function queryList(slot, args) {
        return list(slot, invoke("QT", slot, args));
    }

    // The page form: an object whose "data" is a list in JSON text again;
    // an empty object is an empty result.
    function page(slot, text) {
        var value = parse(slot, text);
        if (value === null || typeof value !== "object" || value instanceof Array)
            throw new BridgeError(SwcI18n.t("bridge.badData"), SwcI18n.fmt("bridge.noPage", slot));
        value.items = value.data === undefined ? [] : list(slot + ".data", value.data);
        return value;
    }

    // An object answer (JSON text of an object).
    function answer(slot, text) {
        var value = parse(slot, text);
        if (value === null || typeof value !== "object" || value instanceof Array)
            throw new BridgeError(SwcI18n.t("bridge.badData"), SwcI18n.fmt("bridge.noRecord", slot));
        return value;
    }

    function flag(slot, value) {
        return value === true || value === 1 || value === "true";
    }

    return {
        Error: BridgeError,
        has: has,

        // Catalogue.
        categories: function () { return queryList("listSoftCategories"); },
        recommended: function () { return queryList("listRecommendISoftwares"); },
        // Rated applications only, best first (no packages that are not
        // applications); none while nothing is rated.
        topRatedApps: function (count) {
            return has("QT", "listTopRatedISoftwares") ? queryList("listTopRatedISoftwares", [count]) : [];
        },
        // The well-known desktop applications, then the best described
        // ones; none from a program that cannot list them.
        desktopApps: function (count) {
            return has("QT", "listDesktopISoftwares") ? queryList("listDesktopISoftwares", [count]) : [];
        },
        searchPage: function (categoryId, keyword, sortKey, direction, pageNo) {
            return page("searchISoftwares", invoke("QT", "searchISoftwares",
                [categoryId, SwcLogic.toPageText(keyword), SwcLogic.sortField(sortKey),
                 SwcLogic.sortDirection(direction), pageNo]));
        },
        // The same search, asked once the current event is over (so the
        // page draws what was typed first); `done` gets the page, `failed`
        // the error.
        searchPageLater: function (categoryId, keyword, sortKey, direction, pageNo, done, failed) {
            var self = this;
            setTimeout(function () {
                var found;
                try {
                    found = self.searchPage(categoryId, keyword, sortKey, direction, pageNo);
                } catch (e) {
                    failed(e);
                    return;
                }
                done(found);
            }, 0);
        },
        software: function (name) {
            var found = queryList("viewSoftware", [name]);
            return found.length && found[0].software ? found[0] : null;
        },
        categoryOf: function (name) {
            var found = queryList("viewSoftCategory", [name]);
            return found.length ? found[0] : null;
        },

        // Installed software.
        upgradable: function (keyword) {
            return keyword ? queryList("searchUpgradeSoftwares", [SwcLogic.toPageText(keyword)])
                           : queryList("listUpgradeSoftwares");
        },
        removable: function (keyword) {
            return keyword ? queryList("searchRemoveSoftwares", [SwcLogic.toPageText(keyword)])
                           : queryList("listRemoveSoftwares");
        },
        ignore: function (packageName, version, ignored) {
            return invoke("QT", "ignoreSoftware", [packageName, version || "", ignored ? 1 : 0]);
        },
        refreshUpgradeCount: function () { invoke("QT", "upgradeCountShow"); },

        // Package tasks.
        install: function (name, version) { invoke("QT", "installSoftware", [name, version || ""]); },
        upgrade: function (name, version) { invoke("QT", "upgradeSoftware", [name, version || ""]); },
        remove: function (name, version) { invoke("QT", "removeSoftware", [name, version || ""]); },
        // An install or upgrade that removes exactly these packages, which
        // the user confirmed.
        installRemoving: function (name, version, removals) {
            invoke("QT", "installSoftwareRemoving", [name, version || "", removals.join(",")]);
        },
        upgradeRemoving: function (name, version, removals) {
            invoke("QT", "upgradeSoftwareRemoving", [name, version || "", removals.join(",")]);
        },
        // {"state": "working"} until the program has the answer.
        previewInstall: function (names) { return answer("previewInstall", invoke("QT", "previewInstall", [names])); },
        pause: function (name, version) { invoke("QT", "pauseAPTTask", [name, version || ""]); },
        cancel: function (name, version) { invoke("QT", "cancelAPTTask", [name, version || ""]); },
        tasks: function () { return queryList("listAPTTasks"); },
        // Tasks that ended and stay listed until the user clears them.
        endedTasks: function () { return has("QT", "listEndedAPTTasks") ? queryList("listEndedAPTTasks") : []; },
        clearEndedTasks: function () {
            if (has("QT", "clearEndedAPTTasks"))
                invoke("QT", "clearEndedAPTTasks");
        },
        forgetTask: function (name) {
            if (has("QT", "forgetAPTTask"))
                invoke("QT", "forgetAPTTask", [name]);
        },
        // {"state": "working"} until the program has the answer.
        previewRemoval: function (name) { return answer("previewRemoval", invoke("QT", "previewRemoval", [name])); },
        removalOverview: function () { return answer("removalOverview", invoke("QT", "removalOverview")); },
        showTaskPage: function () { invoke("QT", "showAPTTask_page"); },
        // Whether the package system needs repair; null from a program that
        // cannot tell.
        packageSystemState: function () {
            return has("QT", "packageSystemState") ? answer("packageSystemState", invoke("QT", "packageSystemState"))
                                                   : null;
        },
        repairPackageSystem: function () { invoke("QT", "repairPackageSystem"); },

        // Scores.
        scoredToday: function (name) { return flag("checkScorestatus", invoke("QT", "checkScorestatus", [name])); },
        recordScore: function (name, comment, score) {
            return flag("recordSoftwareScore", invoke("QT", "recordSoftwareScore", [name, comment || "", score]));
        },
        markScored: function (name) { invoke("QT", "updateScorestatus", [name]); },
        offlineState: function () { return invoke("QT", "getOffline"); },

        // The main window. Status answers come back as updateButtunStatus calls.
        askStatus: function (names) {
            if (names && names.length && has("Orb", "checkSoftwareStatus"))
                invoke("Orb", "checkSoftwareStatus", [names]);
        },
        openSoftware: function (packageName) { invoke("Orb", "openSoftware", [packageName]); },
        openURL: function (url) { invoke("Orb", "openURL", [url]); },
        // The program builds the feedback mail to the deployment's address;
        // true only when the desktop's mail program took it.
        sendFeedbackMail: function (subject, body) {
            return invoke("Orb", "sendFeedbackMail", [subject, body]) === true;
        },
        feedbackAddress: function () {
            var address = has("Orb", "feedbackAddress") ? invoke("Orb", "feedbackAddress") : "";
            return typeof address === "string" ? address : "";
        },
        selectHomeMenu: function () {
            if (has("Orb", "setMenutoSuoyou"))
                invoke("Orb", "setMenutoSuoyou");
        },
        popCommentMenu: function (text) {
            if (has("Orb", "popRightMenu"))
                invoke("Orb", "popRightMenu", [text]);
        },
        closeFeedback: function () { invoke("Orb", "closeFeedback"); },
        log: function (text) {
            if (has("QT", "log"))
                invoke("QT", "log", [String(text)]);
        }
    };
})();
