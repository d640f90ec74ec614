#pragma once

#include <QByteArray>
#include <QIODevice>

class JSCallQT;

// The command device of the main window's task list: a write-only device
// that takes task lines ("install NAME", "update NAME", "remove NAME",
// "cancel NAME", each ended by CRLF or LF, Latin-1) and hands each to the
// APT task engine through the page object, so the window's list and the
// pages' own tasks share one worker and one queue. Unknown lines are
// dropped with a debug line.
class EngineCommandDevice : public QIODevice
{
    Q_OBJECT

public:
    explicit EngineCommandDevice(JSCallQT *pageObject, QObject *parent = nullptr);

    bool isSequential() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void runLine(const QByteArray &line);

    JSCallQT *m_pageObject;
    QByteArray m_pending;
};
