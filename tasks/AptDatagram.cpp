/*
 * Splits a worker datagram into its ';'-separated fields and reads them by position. Field 0 is
 * the command, 1 the package (before any '='), 2 the status, 3 and 4 byte counts, 5 the speed and
 * 6 the progress. Fields 7 and 8 are pause and cancel, 9 is the text, and 10 and 11 give the
 * download's done and total. applyTo copies these into a task record.
 */
#include "tasks/AptDatagram.h"

#include "store/ISoftwareModel.h"

bool AptDatagram::parse(const QByteArray &bytes, AptDatagram *datagram, QString *error)
{
    const int end = bytes.indexOf('\0');
    // Latin-1 maps every byte to one character, so no byte is lost or rejected.
    const QString text = QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
    QStringList fields = text.split(QLatin1Char(';'));
    // Only datagrams that are too short are rejected; field() returns an empty string for any
    // index past the end.
    if (fields.size() < minimumFieldCount) {
        if (error)
            *error = QStringLiteral("datagram with %1 fields dropped: %2").arg(fields.size()).arg(text);
        return false;
    }
    datagram->m_fields = std::move(fields);
    return true;
}

QString AptDatagram::field(int index) const
{
    return m_fields.value(index);
}

QString AptDatagram::command() const
{
    return field(0);
}

QString AptDatagram::status() const
{
    return field(2);
}

QString AptDatagram::key() const
{
    // For "vim=x" the key is "vim". A datagram with an empty name, such as an update report, is
    // keyed by its command.
    const QString name = field(1).section(QLatin1Char('='), 0, 0);
    return name.isEmpty() ? field(0) : name;
}

bool AptDatagram::isDownloading() const
{
    // toLongLong gives 0 for an empty or non-numeric field.
    const qint64 done = field(10).toLongLong();
    const qint64 total = field(11).toLongLong();
    // A total of 0 or less never divides: no download runs then.
    return total > 0 && done >= 0 && done < total;
}

qint64 AptDatagram::downloadRate() const
{
    // With done 250 and total 1000 this gives 25; since done is below total, the rate stays under
    // 100.
    return isDownloading() ? field(10).toLongLong() * 100 / field(11).toLongLong() : 0;
}

bool AptDatagram::applyTo(ISoftwareModel *task) const
{
    task->APT_CMD = field(0);
    task->APT_EXEC_STATUS = field(2);
    // An empty byte field keeps the record's earlier count, so a datagram without counts does not
    // wipe them.
    if (!field(3).isEmpty())
        task->BYTES_DONE = field(3);
    if (!field(4).isEmpty())
        task->BYTES_TOTAL = field(4);
    task->SPEED = field(5);
    const bool downloading = isDownloading();
    if (downloading)
        task->PROGRESS = qint32(downloadRate());
    else {
        // Outside a download the speed is cleared and progress comes from field 6.
        task->SPEED.clear();
        task->PROGRESS = percentOf(field(6));
    }
    task->APT_PAUSE_STATUS = field(7);
    task->APT_CANCEL_STATUS = field(8);
    task->progressText = field(9);
    return downloading;
}

qint32 AptDatagram::percentOf(const QString &text)
{
    bool ok = false;
    const qint32 whole = text.toInt(&ok);
    if (ok)
        return whole;
    // "57.8" fails toInt and becomes 57 here; text that is not a number, or that lies outside the
    // qint32 range, gives 0.
    const double value = text.toDouble(&ok);
    return ok && value > -2147483648.0 && value < 2147483648.0 ? qint32(value) : 0;
}
