#include "tasks/InstallAdvisor.h"

#include "store/InstallPreview.h"
#include "store/PackageCacheSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>

namespace {

const QString kStatusFile = QStringLiteral("/var/lib/dpkg/status");
const int kKeptAnswers = 256;

QJsonObject working()
{
    return {{QStringLiteral("state"), QStringLiteral("working")}};
}

QJsonObject answerJson(const InstallPreview &p, double ms)
{
    if (!p.known)
        return {{QStringLiteral("state"), QStringLiteral("failed")}, {QStringLiteral("error"), p.error}};
    return {{QStringLiteral("state"), QStringLiteral("ready")},
            {QStringLiteral("packages"), QJsonArray::fromStringList(p.packages)},
            {QStringLiteral("installed"), p.installed},
            {QStringLiteral("installedSize"), double(p.installedSize)},
            {QStringLiteral("download"), double(p.download)},
            {QStringLiteral("diskUse"), double(p.diskUse)},
            {QStringLiteral("newPackages"), p.newPackages},
            {QStringLiteral("removals"), QJsonArray::fromStringList(p.removals)},
            {QStringLiteral("security"), QJsonArray::fromStringList(p.security)},
            {QStringLiteral("resolved"), p.resolved},
            {QStringLiteral("ms"), ms}};
}

QJsonObject work(const QStringList &names)
{
    QElapsedTimer timer;
    timer.start();
    PackageCacheSession session;
    const InstallPreview preview = InstallPreview::plan(session, names);
    return answerJson(preview, timer.nsecsElapsed() / 1e6);
}

} // namespace

InstallAdvisor::InstallAdvisor(QObject *parent)
    : QObject(parent)
{
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(60000);
    m_stamp = readStamp();
}

InstallAdvisor::~InstallAdvisor()
{
    m_thread.clear();
    m_thread.waitForDone();
}

InstallAdvisor::Stamp InstallAdvisor::readStamp()
{
    // apt update renames new lists into their folder, which changes the
    // folder's time.
    return {DpkgStatusStamp::read(kStatusFile), QFileInfo(InstallPreview::listsFolder()).lastModified()};
}

void InstallAdvisor::dropAnswersIfStale()
{
    const Stamp now = readStamp();
    if (now == m_stamp)
        return;
    m_stamp = now;
    m_answers.clear();
}

QJsonObject InstallAdvisor::preview(const QStringList &packageNames)
{
    dropAnswersIfStale();
    const QString key = packageNames.join(QLatin1Char(' '));
    const auto ready = m_answers.find(key);
    if (ready != m_answers.end()) {
        const QJsonObject result = *ready;
        // A failed answer is given once; asking again tries again.
        if (result.value(QStringLiteral("state")).toString() == QLatin1String("failed"))
            m_answers.erase(ready);
        return result;
    }
    if (m_asked.contains(key))
        return working();
    m_asked.insert(key);
    ++m_jobs;
    const Stamp stamp = m_stamp;
    m_thread.start([this, stamp, key, packageNames] {
        const QJsonObject answer = work(packageNames);
        QMetaObject::invokeMethod(this, [this, stamp, key, answer] { answerReady(stamp, key, answer); },
                                  Qt::QueuedConnection);
    });
    return working();
}

void InstallAdvisor::answerReady(const Stamp &stamp, const QString &key, const QJsonObject &answer)
{
    --m_jobs;
    m_asked.remove(key);
    // An answer for a state that changed meanwhile is dropped; the next
    // question starts over.
    if (stamp != m_stamp)
        return;
    if (m_answers.size() >= kKeptAnswers)
        m_answers.clear();
    m_answers.insert(key, answer);
}

void InstallAdvisor::waitUntilIdle()
{
    while (m_jobs > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void InstallAdvisor::forget()
{
    m_answers.clear();
}
