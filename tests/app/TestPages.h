#pragma once

#include <QString>

class QWebView;
class TempProgramDir;

// Test pages that record what the program calls in them.
namespace TestPages {

// Writes html/home.html (and the other navigation pages) so that
// searchSoftwares(k) stores k in window.lastSearch.
void writeRecordingPages(const TempProgramDir &dir);

QString lastSearch(QWebView *view);
QString currentFile(QWebView *view);

// Waits until the view has finished loading a page whose file name is
// fileName; false on time-out.
bool waitForPage(QWebView *view, const QString &fileName, int timeoutMs = 10000);

}
