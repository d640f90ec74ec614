#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct ISoftwareModel;

// One progress report of the package worker: a Latin-1 text up to the first
// zero byte, split at every ";" with empty fields kept. Fields 0 to 8 are
// always present; 9 (message), 10 and 11 (download bytes done and total)
// are optional.
class AptDatagram final
{
public:
    static const int minimumFieldCount = 9;

    // False, with the reason in *error, for a text of fewer than nine fields.
    static bool parse(const QByteArray &bytes, AptDatagram *datagram, QString *error = nullptr);

    QString field(int index) const;

    QString command() const;
    QString status() const;
    // The name before the first "=" of field 1; field 0 when that is empty
    // (repository tasks).
    QString key() const;

    // The download figures of fields 10 and 11 (0 when absent or not
    // numbers). While a download runs (0 <= done < total) the rate is its
    // percentage; otherwise there is no rate.
    bool isDownloading() const;
    qint64 downloadRate() const;

    // Applies fields 0 to 9 and the download figures to the task in the
    // engine's order. Returns whether a download is running.
    bool applyTo(ISoftwareModel *task) const;

    // Field 6 as an integer percentage: "42" and "42.7" give 42, text 0.
    static qint32 percentOf(const QString &text);

private:
    QStringList m_fields;
};
