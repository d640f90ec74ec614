#pragma once

#include "PrivateSystemBus.h"
#include "TempProgramDir.h"
#include "WindowWorld.h"

#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class MainWindow;
class QWebView;

// The real program's window in this process, on its own copy of the program
// directory (pages, worker, scripts) with a catalogue written by the
// catalogue tool, every named database connection on that folder and the
// tables created as at start-up. Drives the pages the way a user does:
// scripts only read the page; clicks and typing go through the view.
//
//   PageSession session;
//   session.writeCatalogue(repo.environment());
//   session.openWindow();
//   session.typeInto("#keyword", "gimp\r");
class PageSession final
{
public:
    PageSession();
    ~PageSession();

    PageSession(const PageSession &) = delete;
    PageSession &operator=(const PageSession &) = delete;

    bool isValid() const;
    QString errorString() const;
    QString path() const;

    // Runs swcenter-catalogue --from-apt on the program directory with the
    // given environment (APT_CONFIG decides which lists it reads) and any
    // further arguments (--appstream FOLDER).
    bool writeCatalogue(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                        const QStringList &arguments = QStringList());
    // Registers the connections, creates the tables, builds and shows the
    // main window and reports the connection as online, which loads the
    // home page; waits until that page has drawn its categories.
    bool openWindow(const QSize &size = QSize(919, 660));

    MainWindow *window() const;
    // The window's duties and the sources; after openWindow().
    const ProgramServices::Duties &duties() const;
    QWebView *view() const;

    QVariant eval(const QString &script) const;
    // Waits until the script's value is true.
    bool waitFor(const QString &condition, int timeoutMs = 10000) const;
    // Waits until the main view shows the page and its app has mounted.
    bool waitForPage(const QString &fileName, int timeoutMs = 15000) const;
    QString currentPage() const;
    int count(const QString &selector) const;
    QString text(const QString &selector) const;

    // A left click in the middle of the first element that matches, after
    // scrolling it into view; false when there is none or it has no size.
    bool click(const QString &selector) const;
    // Clicks the element, selects its text and types over it as key
    // presses ("\r": Enter).
    bool typeInto(const QString &selector, const QString &text) const;

    // Resizes the window, lets it repaint and saves a picture of it under
    // the test artifacts as <name>-<width>x<height>.png.
    QString screenshot(const QString &name, const QSize &size) const;

private:
    bool fail(const QString &message);
    void registerConnections();

    TempProgramDir m_dir;
    std::unique_ptr<WindowWorld> m_world;
    MainWindow *m_window = nullptr;
    QString m_error;
};
