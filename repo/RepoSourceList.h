#pragma once

#include "repo/RepoInfor.h"

#include <QList>
#include <QString>
#include <QStringList>

// The repository sources on offer: the network source first, then one local
// source per repository medium, with the active one marked from the first
// line of the local source list file.
class RepoSourceList final
{
public:
    static const QString localListFile;   // /etc/apt/sources.list.d/local-zudarivodidaravuz.list
    // The local list the program reads: localListFile, or the one named by
    // SWC_LOCAL_SOURCE_LIST (the demo's helper writes a private one; the
    // program only reads it).
    static QString localListInUse();

    // mountPaths: the repository media in the watcher's order.
    static QList<RepoInfor> build(const QStringList &mountPaths, const QString &localListPath,
                                  const QString &networkSourceLine);

    // "网络源    ", translatable.
    static QString networkLabel();
    // "deb file://<path> softcenter/"
    static QString localSourceLine(const QString &mountPath);
    // The item text: name, then "(version)" and six blanks when there is one.
    static QString itemText(const RepoInfor &entry);
    // Name and version from the medium's marker file; reading stops at the
    // first line without a key and a colon.
    static void readMarker(const QString &mountPath, QString *name, QString *version);
    // The first line of the local list when it starts with "deb"; else empty.
    static QString activeLocalLine(const QString &localListPath);
};
