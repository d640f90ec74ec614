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
    // "deb file://<path> softcenter/", the path written so that APT reads
    // exactly it: every byte but letters, digits and "/._~-" as %XX (APT
    // decodes the line's words, its file method the URI once more, so "%"
    // itself is "%2525"). Empty when the path holds a character no source
    // line can carry (mediumRefusal says which).
    static QString localSourceLine(const QString &mountPath);
    // The mount path a local source line names (localSourceLine read
    // back); empty for any other line.
    static QString mountPathOfLine(const QString &line);
    // "此介质的卷标含有软件源无法使用的字符：X" for a mount path with a line
    // break or another control character; empty when the path can be a
    // source.
    static QString mediumRefusal(const QString &mountPath);
    // The entry of a local list that names a medium this session does not
    // list: it is the source in use, which only a choice of this session's
    // user changes.
    static RepoInfor unseenMedium(const QString &activeLine);
    // The item text: name, then "(version)" and six blanks when there is one.
    static QString itemText(const RepoInfor &entry);
    // Name and version from the medium's marker file; reading stops at the
    // first line without a key and a colon.
    static void readMarker(const QString &mountPath, QString *name, QString *version);
    // The first line of the local list when it starts with "deb"; else empty.
    static QString activeLocalLine(const QString &localListPath);
};
