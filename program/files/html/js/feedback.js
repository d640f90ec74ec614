// Feedback form: the text goes to the user's mail program, filled in.
(function () {
    "use strict";

    SwcUi.start({
        data: { kinds: ["problem", "idea", "request", "other"].map(function (k) { return SwcI18n.t("feedback.kind." + k); }),
               kind: SwcI18n.t("feedback.kind.problem"), message: "", contact: "",
                problem: "", sent: false, noMailProgram: false, address: "" },
        methods: {
            send: function () {
                var body = this.message + (this.contact ? "\n\n" + SwcI18n.fmt("feedback.bodyContact", this.contact) : "") + "\n\n" + SwcI18n.fmt("feedback.bodyVersion", "1.5.6i");
                this.problem = "";
                this.sent = false;
                this.noMailProgram = false;
                try {
                    this.address = SwcBridge.feedbackAddress();
                    // "Sent" only when a mail program took it; otherwise the
                    // address stays on the page to copy.
                    if (SwcBridge.sendFeedbackMail(SwcI18n.fmt("feedback.subject", this.kind), body))
                        this.sent = true;
                    else
                        this.noMailProgram = true;
                } catch (e) {
                    this.problem = SwcI18n.fmt("feedback.tryLater", SwcUi.describe(e).message);
                }
            },
            close: function () {
                try {
                    SwcBridge.closeFeedback();
                } catch (e) {
                    this.problem = SwcI18n.fmt("feedback.cannotClose", SwcUi.describe(e).detail);
                }
            },
            menu: function () {
                var box = document.getElementById("message");
                try {
                    SwcBridge.popCommentMenu(box.value.substring(box.selectionStart, box.selectionEnd));
                } catch (e) {
                    // Keyboard copy and paste still work.
                }
            }
        }
    }, {
        repairBanner: false,
        paste: function (text) {
            var box = document.getElementById("message");
            window.app.message = box.value.substring(0, box.selectionStart) + text + box.value.substring(box.selectionEnd);
        },
        cut: function () {
            var box = document.getElementById("message");
            window.app.message = box.value.substring(0, box.selectionStart) + box.value.substring(box.selectionEnd);
        }
    });
})();
