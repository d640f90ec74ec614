#pragma once

#include "store/ISoftwareModel.h"
#include "store/SoftwareModel.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

// Handles the publishing server's answers to install and upgrade reports
// ("/fetchsoftware.action"): the record the server sends back completes the
// installed-software row of a task that the user queued (UserTaskDao); an
// answer about any other package changes nothing. A scan answer for a
// package the machine lacks ("ov" "<none>") is only logged: the server
// cannot start an install.
class SoftwareReportHandler : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Ignored, Updated, Inserted };
    // An answer is one short JSON record; anything longer is refused.
    static const qint64 replyCap = 64 * 1024;

    explicit SoftwareReportHandler(QObject *parent = nullptr);

    // Reads the reply (not deleting it); only a successful reply counts.
    Outcome handleReply(QNetworkReply *reply);
    // The decision for one answer; the reply's URL and body.
    Outcome handle(const QUrl &url, const QByteArray &body);

    // The catalogue entry a reply object describes, before "type" is
    // looked at.
    static ISoftwareModel entryFromReply(const QJsonObject &object);
    static bool isPackageName(const QString &name);
};
