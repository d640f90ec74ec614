#include "repo/RepoSourceList.h"

#include <QCoreApplication>
#include <QFile>

const QString RepoSourceList::localListFile
    = QStringLiteral("/etc/apt/sources.list.d/local-zudarivodidaravuz.list");

QString RepoSourceList::localListInUse()
{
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
    network.active = activeLine.isEmpty();
    entries.append(network);
    for (const QString &path : mountPaths) {
        RepoInfor local;
        local.path = path;
        local.source = localSourceLine(path);
        local.type = RepoInfor::Local;
        readMarker(path, &local.name, &local.version);
        local.active = !activeLine.isEmpty() && activeLine == local.source;
        entries.append(local);
    }
    return entries;
}

QString RepoSourceList::networkLabel()
{
    return QCoreApplication::translate("RepoSourceList", "网络源    ");
}

QString RepoSourceList::localSourceLine(const QString &mountPath)
{
    return QStringLiteral("deb file://%1 softcenter/").arg(mountPath);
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
    QByteArray line = list.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    const QString text = QString::fromLocal8Bit(line);
    return text.startsWith(QLatin1String("deb")) ? text : QString();
}
