#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

// One repository source of the source box: the network repository (type 1),
// a local repository on a medium (type 2), or the source the machine's
// local list names when this session cannot see that medium (type 3: a
// medium of another user, or one no longer there; it is shown as the
// source in use and never written by this session).
struct RepoInfor
{
    enum Type { Network = 1, Local = 2, UnseenMedium = 3 };

    QString name;
    QString version;
    QString source;   // the complete APT source text that choosing it writes
    QString path;     // mount path of a local source; empty for the network
    bool active = false;
    qint32 type = 0;
    // Why this medium cannot be a source (a label character APT cannot
    // take); empty when it can. Such an entry has no source line.
    QString refusal;

    // The form handed to pages: the six fields under their own names, and
    // "refusal" when there is one.
    QVariantMap toVariantMap() const;
    // Registers the meta-type "RepoInfor" (item data of the source box).
    static void registerMetaType();
};

Q_DECLARE_METATYPE(RepoInfor)
