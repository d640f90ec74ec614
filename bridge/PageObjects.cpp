/*
 * Puts the window objects into the main frame each time its script objects are cleared, with
 * PageTrust judging the frame's current address. That address decides which `Orb`, if any, goes
 * in, and `QT` goes only into program pages. Both `Orb`s are made here, and the server one
 * forwards to the program one.
 */
#include "bridge/PageObjects.h"

#include "bridge/JSCallQT.h"
#include "bridge/PageTrust.h"
#include "bridge/ServerPageObject.h"

#include <QWebFrame>

PageObjects::PageObjects(const Orb::Parts &parts, QWebFrame *frame, QObject *parent)
    : QObject(parent)
    , m_frame(frame)
    , m_pageObject(parts.pageObject)
    , m_orb(new Orb(parts))
    , m_serverPageObject(new ServerPageObject(m_orb, nullptr))
{
    // Both slots run on the same signal, so every page that clears the frame's objects is judged
    // again before anything is added.
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, &PageObjects::addOrbToJs);
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, &PageObjects::addQTToJS);
}

PageObjects::~PageObjects()
{
    // The server object holds a plain pointer to m_orb, so it is deleted first.
    delete m_serverPageObject;
    delete m_orb;
}

Orb *PageObjects::orb() const
{
    return m_orb;
}

void PageObjects::addOrbToJs()
{
    if (!m_frame)
        return;
    switch (PageTrust::of(m_frame->url())) {
    case PageTrust::Level::Program:
        m_frame->addToJavaScriptWindowObject(QStringLiteral("Orb"), m_orb);
        break;
    case PageTrust::Level::Server:
        m_frame->addToJavaScriptWindowObject(QStringLiteral("Orb"), m_serverPageObject);
        break;
    case PageTrust::Level::Foreign:
        break;
    }
}

void PageObjects::addQTToJS()
{
    if (m_frame && PageTrust::isProgramFrame(m_frame))
        m_frame->addToJavaScriptWindowObject(QStringLiteral("QT"), m_pageObject);
}
