#include "net/SoftwareReportHandler.h"

#include "net/CappedNetworkAccessManager.h"
#include "net/JsonReply.h"
#include "net/NetLog.h"
#include "store/InstalledRecord.h"
#include "store/SoftwareDao.h"
#include "store/SoftwareStatus.h"
#include "store/UserTaskDao.h"
#include "tasks/InstalledApplications.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>

namespace {

QString text(const QJsonObject &object, const char *key)
{
    return JsonReply::valueText(object.value(QLatin1String(key)));
}

qint64 wholeNumber(const QJsonObject &object, const char *key)
{
    return qint64(object.value(QLatin1String(key)).toDouble());
}

} // namespace

SoftwareReportHandler::SoftwareReportHandler(QObject *parent)
    : QObject(parent)
{
}

SoftwareReportHandler::Outcome SoftwareReportHandler::handleReply(QNetworkReply *reply)
{
    if (!reply || reply->error() != QNetworkReply::NoError || CappedNetworkAccessManager::wasOverCap(reply)
        || reply->bytesAvailable() > replyCap)
        return Outcome::Ignored;
    return handle(reply->url(), reply->readAll());
}

SoftwareReportHandler::Outcome SoftwareReportHandler::handle(const QUrl &url, const QByteArray &body)
{
    if (!url.toString().contains(QLatin1String("/fetchsoftware.action")))
        return Outcome::Ignored;
    QJsonValue value;
    if (!JsonReply::parse(body, &value) || !value.isObject())
        return Outcome::Ignored;
    const QJsonObject object = value.toObject();
    const ISoftwareModel entry = entryFromReply(object);
    if (!isPackageName(entry.software)) {
        qCDebug(netLog) << "report reply ignored: no valid package name";
        return Outcome::Ignored;
    }
    const QString type = text(object, "type");
    if (type == QLatin1String("scan") && text(object, "ov") == QLatin1String("<none>")) {
        // The server says the machine lacks the package. Installing is the
        // user's decision, taken with the install button of the package's
        // page; a server reply never queues root work.
        qCDebug(netLog).noquote() << "scan answer for" << entry.software
                                  << "(not installed here) ignored: installs are started by the user only";
        return Outcome::Ignored;
    }
    // The answer may only complete the row of a task the user asked for:
    // it names any package it likes, and a row it could write with an
    // in-progress status would read as work to resume.
    SoftwareDao store;
    const SoftwareModel current = store.findByPackageName(entry.software);
    if (current.packageName.isEmpty() || !UserTaskDao().isUsersTask(entry.software)) {
        qCDebug(netLog).noquote() << "report answer for" << entry.software
                                  << "ignored: the user queued no task for it";
        return Outcome::Ignored;
    }
    // A reply's text is never a command: the package's own installed
    // desktop entry is.
    SoftwareModel record = InstalledRecord::fromEntry(entry, current.status,
                                                      InstalledApplications::commandOf(entry.software));
    if (type == QLatin1String("update") && record.softwareId >= 0) {
        record.status = SoftwareStatus::Installed;
        store.update(record);
        return Outcome::Updated;
    }
    if (type == QLatin1String("install")) {
        // The engine wrote the row when the user queued the install; the
        // server's record fills it in, and the task's status and version
        // (what is taken up again after a restart) stay the user's.
        record.cv = current.cv;
        record.nv = current.nv;
        store.update(record);
        return Outcome::Inserted;
    }
    if (type == QLatin1String("scan")) {
        const QString ov = text(object, "ov");
        record.cv = ov;
        record.nv = ov;
        record.status = SoftwareStatus::Installed;
        store.update(record);
        return Outcome::Inserted;
    }
    return Outcome::Ignored;
}

ISoftwareModel SoftwareReportHandler::entryFromReply(const QJsonObject &object)
{
    ISoftwareModel entry;
    entry.id = wholeNumber(object, "softwareId");
    entry.software = object.value(QLatin1String("packageName")).toString();
    entry.title = object.value(QLatin1String("title")).toString();
    entry.cversion = object.value(QLatin1String("cv")).toString();
    entry.size = qint32(wholeNumber(object, "size"));
    entry.method = qint16(wholeNumber(object, "method"));
    entry.categoryId = wholeNumber(object, "categoryId");
    entry.isSys = qint16(wholeNumber(object, "sys"));
    return entry;
}

bool SoftwareReportHandler::isPackageName(const QString &name)
{
    // Debian package names; anything else (a path, a blank, an option)
    // would reach the file system and the worker's command line.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9+.-]{0,99}$"));
    return pattern.match(name).hasMatch();
}
