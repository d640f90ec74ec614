#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

// One repository source of the source box: the network repository (type 1)
// or a local repository on a medium (type 2).
struct RepoInfor
{
    enum Type { Network = 1, Local = 2 };

    QString name;
    QString version;
    QString source;   // the complete APT source text that choosing it writes
    QString path;     // mount path of a local source; empty for the network
    bool active = false;
    qint32 type = 0;

    // The form handed to pages: the six fields under their own names.
    QVariantMap toVariantMap() const;
    // Registers the meta-type "RepoInfor" (item data of the source box).
    static void registerMetaType();
};

Q_DECLARE_METATYPE(RepoInfor)
