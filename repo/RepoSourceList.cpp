#include "repo/RepoSourceList.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace {

const char kFileScheme[] = "file://";
const char kLocalSuite[] = " softcenter/";

bool keptAsIs(char c)
{
    // Unreserved URI characters and "/" pass through unchanged; every other byte of the UTF-8 path
    // is percent-encoded.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.'
        || c == '_' || c == '~' || c == '-';
}

// The first character of the path that no source line can carry.
QChar firstUnusable(const QString &mountPath)
{
    for (const QChar c : mountPath) {
        // C0 controls and DEL; a newline, for instance, would split the one-line source entry.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return c;
    }
    return QChar();
}

QString describeCharacter(QChar c)
{
    if (c == QLatin1Char('\n'))
        return QCoreApplication::translate("RepoSourceList", "换行符");
    if (c == QLatin1Char('\t'))
        return QCoreApplication::translate("RepoSourceList", "制表符");
    return QCoreApplication::translate("RepoSourceList", "控制字符 U+%1")
        .arg(c.unicode(), 4, 16, QLatin1Char('0'))
        .toUpper();
}

// A label fit to show: control characters as "?".
QString shownLabel(const QString &path)
{
    QString label = path.section(QLatin1Char('/'), -1);
    for (QChar &c : label) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    }
    return label;
}

// Whether the path is out of this user's reach (another user's medium
// folder), as against simply not there.
bool isOutOfReach(const QString &path)
{
    struct stat info;
    // Only EACCES counts. A path that simply does not exist is a medium no longer connected, not
    // another user's.
    return ::stat(QFile::encodeName(path).constData(), &info) != 0 && errno == EACCES;
}

} // namespace

const QString RepoSourceList::localListFile
    = QStringLiteral("/etc/apt/sources.list.d/local-zudarivodidaravuz.list");

QString RepoSourceList::localListInUse()
{
    // A non-empty SWC_LOCAL_SOURCE_LIST replaces the fixed list path.
    const QString named = qEnvironmentVariable("SWC_LOCAL_SOURCE_LIST");
    return named.isEmpty() ? localListFile : named;
}

QList<RepoInfor> RepoSourceList::build(const QStringList &mountPaths, const QString &localListPath,
                                       const QString &networkSourceLine)
{
    const QString activeLine = activeLocalLine(localListPath);
    QList<RepoInfor> entries;
    RepoInfor network;
    network.name = networkLabel();
    network.source = networkSourceLine;
    network.type = RepoInfor::Network;
    // The network source is active exactly when the list holds no active deb line.
    network.active = activeLine.isEmpty();
    entries.append(network);
    bool activeListed = activeLine.isEmpty();
    for (const QString &path : mountPaths) {
        RepoInfor local;
        local.path = path;
        local.source = localSourceLine(path);
        local.refusal = mediumRefusal(path);
        local.type = RepoInfor::Local;
        readMarker(path, &local.name, &local.version);
        local.active = !activeLine.isEmpty() && activeLine == local.source;
        activeListed = activeListed || local.active;
        entries.append(local);
    }
    // An active line matching no mounted medium still gets an active entry, so the source in use
    // is always listed. For example, a list naming /media/bob/R while only /media/u/S is mounted
    // yields the network entry, S, then the unseen entry.
    if (!activeListed)
        entries.append(unseenMedium(activeLine));
    return entries;
}

QString RepoSourceList::networkLabel()
{
    return QCoreApplication::translate("RepoSourceList", "网络源    ");
}

QString RepoSourceList::localSourceLine(const QString &mountPath)
{
    if (!firstUnusable(mountPath).isNull())
        return QString();
    QByteArray uri = kFileScheme;
    for (const char c : mountPath.toUtf8()) {
        if (keptAsIs(c))
            uri += c;
        else if (c == '%')
            uri += "%2525";
        else
            uri += '%' + QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper();
    }
    return QStringLiteral("deb ") + QString::fromLatin1(uri) + QLatin1String(kLocalSuite);
}

QString RepoSourceList::mountPathOfLine(const QString &line)
{
    const QString prefix = QStringLiteral("deb ") + QLatin1String(kFileScheme);
    if (!line.startsWith(prefix) || !line.endsWith(QLatin1String(kLocalSuite)))
        return QString();
    // The URI is whatever lies between the prefix and the suite. The encoding never puts a raw
    // space there, so a line with one is rejected.
    const QString uri = line.mid(prefix.size(), line.size() - prefix.size() - int(qstrlen(kLocalSuite)));
    if (uri.contains(QLatin1Char(' ')))
        return QString();
    // As APT reads it: the line's word decoded, then the URI by the file method.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray::fromPercentEncoding(uri.toLatin1())));
}

QString RepoSourceList::mediumRefusal(const QString &mountPath)
{
    const QChar unusable = firstUnusable(mountPath);
    if (unusable.isNull())
        return QString();
    return QCoreApplication::translate("RepoSourceList", "此介质的卷标含有软件源无法使用的字符：%1")
        .arg(describeCharacter(unusable));
}

RepoInfor RepoSourceList::unseenMedium(const QString &activeLine)
{
    RepoInfor entry;
    entry.type = RepoInfor::UnseenMedium;
    entry.source = activeLine;
    entry.path = mountPathOfLine(activeLine);
    entry.active = true;
    // When no path can be recovered, the raw line is shown. Otherwise only the last path component
    // is shown, with control characters as "?".
    const QString label = entry.path.isEmpty() ? activeLine : shownLabel(entry.path);
    entry.name = isOutOfReach(entry.path)
        ? QCoreApplication::translate("RepoSourceList", "另一位用户的介质（%1）").arg(label)
        : QCoreApplication::translate("RepoSourceList", "未连接的介质（%1）").arg(label);
    return entry;
}

QString RepoSourceList::itemText(const RepoInfor &entry)
{
    if (entry.version.isEmpty())
        return entry.name;
    return QStringLiteral("%1(%2)      ").arg(entry.name, entry.version);
}

void RepoSourceList::readMarker(const QString &mountPath, QString *name, QString *version)
{
    QFile marker(mountPath + QStringLiteral("/softcenter/.tal_conf"));
    if (!marker.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    while (!marker.atEnd()) {
        // Only the first two ":"-separated parts count, so "Version:1:2" yields "1". Reading stops
        // at the first line without a colon, such as a blank one.
        const QStringList parts = QString::fromLocal8Bit(marker.readLine()).trimmed().split(QLatin1Char(':'));
        if (parts.size() < 2)
            return;
        if (parts.at(0) == QLatin1String("Name"))
            *name = parts.at(1);
        else if (parts.at(0) == QLatin1String("Version"))
            *version = parts.at(1);
    }
}

QString RepoSourceList::activeLocalLine(const QString &localListPath)
{
    QFile list(localListPath);
    if (!list.open(QIODevice::ReadOnly))
        return QString();
    // Only the first line of the list is read, and it counts only if it starts with "deb".
    QByteArray line = list.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    const QString text = QString::fromLocal8Bit(line);
    return text.startsWith(QLatin1String("deb")) ? text : QString();
}
