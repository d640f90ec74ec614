#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

// The state of the packages on this machine, read from the APT package
// cache, and Debian version comparison. Every cache use holds
// aptCacheMutex.
class LocalSoftwareManager : public QObject
{
public:
    // Initialises the APT configuration and system once per process
    // (aptReady); a failed attempt is retried by the next construction.
    explicit LocalSoftwareManager(QObject *parent = nullptr);

    // Negative when a is older than b, zero when equal, positive when newer.
    int compareVersions(const QString &a, const QString &b) const;
    bool isOlder(const QString &a, const QString &b) const;

    // One SoftwareModel variant per package whose dpkg current state is
    // state (6 installed): installed version in cv, candidate in nv, status
    // 3 for state 6 and 7 when the candidate is newer. Empty when APT could
    // not be initialised or the cache cannot be built.
    QVariantList listByState(qint16 state);
    // As listByState, but tells a cache that could not be read (false) from
    // one that was read: callers that delete records for packages that are
    // "gone" must not take a failed read for an empty machine.
    bool readByState(qint16 state, QVariantList *packages);
};
