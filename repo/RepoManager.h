#pragma once

#include "base/HelperClient.h"

#include <QObject>
#include <QString>

// Makes a source text the software center's APT source through the root
// helper (which writes the local list for file:///media and file:///usr
// sources, else the network list).
class RepoManager : public QObject
{
public:
    explicit RepoManager(QObject *parent = nullptr);

    // The helper's reply: "yes", or "no" when it or the call failed (or
    // found no answer within `timeoutMs`).
    QString repoManage(const QString &source, int timeoutMs = HelperClient::callTimeoutMs) const;
};
