/*
 * Writes small HTML pages into a program directory and reads their state back through a QWebView's
 * JavaScript, so tests can check which page the program shows and what search it passed to it.
 * Each page defines searchSoftwares to store its argument in window.lastSearch, and its onload
 * handler sets window.loaded. lastSearch and waitForPage read those two globals.
 * writeRecordingPages must therefore run before the view loads any of these pages.
 */
#include "TestPages.h"

#include "TempProgramDir.h"

#include <QFileInfo>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace TestPages {

void writeRecordingPages(const TempProgramDir &dir)
{
    const QByteArray page =
        "<html><head><meta charset=\"utf-8\"><title>%1</title>"
        "<script>window.lastSearch = null; window.loaded = false;"
        "function searchSoftwares(k) { window.lastSearch = k; }"
        "window.onload = function () { window.loaded = true; };</script></head>"
        "<body>%1</body></html>";
    for (const char *name : {"home.html", "list_upgradesoftwares.html", "list_removesoftwares.html",
                             "error.html", "error_src.html", "view_software.html", "list_apttasks.html"}) {
        QByteArray text = page;
        // QByteArray::replace changes every occurrence, so both the title and the body carry the
        // file name, for example "home.html".
        text.replace("%1", name);
        dir.writeFile(QStringLiteral("html/") + QLatin1String(name), text);
    }
}

QString lastSearch(QWebView *view)
{
    return view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.lastSearch")).toString();
}

QString currentFile(QWebView *view)
{
    // Only the last path segment is compared, so a page of the same name in any directory counts
    // as the same file.
    return QFileInfo(view->url().path()).fileName();
}

bool waitForPage(QWebView *view, const QString &fileName, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // The URL can switch before the page's scripts have run; window.loaded is set only by
            // onload, so a page not written by writeRecordingPages never satisfies the wait and it
            // returns false at the time-out.
            return currentFile(view) == fileName
                && view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.loaded")).toBool();
        },
        timeoutMs);
}

}
