#pragma once

#include "bridge/Orb.h"

#include <QObject>
#include <QPointer>

class QWebFrame;
class ServerPageObject;

// The window objects of the main view's pages, put into each page as its
// script objects are cleared, by the page's trust (bridge/PageTrust): the
// program's own pages get `Orb` and `QT`; the publishing server's pages,
// fetched over the network, only the account slots as their `Orb`; any
// other page nothing, since through them a page could start programs and
// package tasks. Owns both `Orb`s; they go with it.
class PageObjects : public QObject
{
    Q_OBJECT

public:
    PageObjects(const Orb::Parts &parts, QWebFrame *frame, QObject *parent = nullptr);
    ~PageObjects() override;

    Orb *orb() const;

public slots:
    void addOrbToJs();
    void addQTToJS();

private:
    QPointer<QWebFrame> m_frame;
    JSCallQT *m_pageObject;
    Orb *m_orb;
    ServerPageObject *m_serverPageObject;
};
