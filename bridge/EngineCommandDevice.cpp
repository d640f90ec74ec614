/*
 * Collects written bytes into task lines and turns each line into a call on the page object, with
 * the version looked up in the stores. writeData splits the buffer into lines and runLine parses
 * and dispatches each one. A partial line waits in m_pending for the next write.
 */
#include "bridge/EngineCommandDevice.h"

#include "bridge/JSCallQT.h"
#include "store/ISoftwareDao.h"
#include "store/SoftwareDao.h"

#include <QDebug>

namespace {

// A line never grows beyond this; a device fed without line ends must not
// grow without bound.
const int kMaxLineLength = 4096;

}

EngineCommandDevice::EngineCommandDevice(JSCallQT *pageObject, QObject *parent)
    : QIODevice(parent)
    , m_pageObject(pageObject)
{
    // The device opens itself, so callers can write without opening it first.
    open(QIODevice::WriteOnly);
}

bool EngineCommandDevice::isSequential() const
{
    return true;
}

qint64 EngineCommandDevice::readData(char *data, qint64 maxSize)
{
    // The device is write-only, so every read fails.
    Q_UNUSED(data)
    Q_UNUSED(maxSize)
    return -1;
}

qint64 EngineCommandDevice::writeData(const char *data, qint64 size)
{
    m_pending.append(data, int(size));
    int end;
    // For example, writing "install a\r\nrem" runs "install a" and keeps "rem" until a later write
    // brings its line end.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        runLine(line);
    }
    // Complete lines have already been consumed here, so only an unterminated remainder can pass
    // the limit.
    if (m_pending.size() > kMaxLineLength) {
        qDebug() << "task line too long, dropped";
        m_pending.clear();
    }
    // Every byte is reported as taken, even when its line was dropped.
    return size;
}

void EngineCommandDevice::runLine(const QByteArray &line)
{
    // The name is everything after the first space, so "install a b" names "a b". A line with no
    // space has no name and is dropped.
    const int blank = line.indexOf(' ');
    const QByteArray command = line.left(blank);
    const QString name = blank < 0 ? QString() : QString::fromLatin1(line.mid(blank + 1));
    if (name.isEmpty() || !m_pageObject) {
        qDebug() << "task line without a package:" << line;
        return;
    }
    // The versions come from the records the program keeps: the catalogue
    // for an install, the installed-software row for the others.
    if (command == "install") {
        m_pageObject->installSoftware(name, ISoftwareDao().findBySoftware(name).cversion);
    } else if (command == "update") {
        m_pageObject->upgradeSoftware(name, SoftwareDao().findByPackageName(name).nv);
    } else if (command == "remove") {
        m_pageObject->removeSoftware(name, SoftwareDao().findByPackageName(name).cv);
    } else if (command == "cancel") {
        m_pageObject->cancelAPTTask(name, SoftwareDao().findByPackageName(name).cv);
    } else {
        qDebug() << "unknown task line:" << line;
    }
}
