// Feedback form: the text goes to the user's mail program, filled in.
(function () {
    "use strict";

    SwcUi.start({
        data: { kinds: ["问题报告", "功能建议", "软件请求", "其他"], kind: "问题报告", message: "", contact: "",
                problem: "", sent: false, noMailProgram: false, address: "" },
        methods: {
            send: function () {
                var body = this.message + (this.contact ? "\n\n联系方式：" + this.contact : "") + "\n\n软件中心 1.5.6i";
                this.problem = "";
                this.sent = false;
                this.noMailProgram = false;
                try {
                    this.address = SwcBridge.feedbackAddress();
                    // "Sent" only when a mail program took it; otherwise the
                    // address stays on the page to copy.
                    if (SwcBridge.sendFeedbackMail("软件中心" + this.kind, body))
                        this.sent = true;
                    else
                        this.noMailProgram = true;
                } catch (e) {
                    this.problem = SwcUi.describe(e).message + "，请稍后再试。";
                }
            },
            close: function () {
                try {
                    SwcBridge.closeFeedback();
                } catch (e) {
                    this.problem = "无法关闭窗口：" + SwcUi.describe(e).detail;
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
