#pragma once

#include <QObject>
#include <QString>

// Is a newer version of the program's own package ("talsoftcenter")
// available in the package cache? Short-lived: create, ask, drop. Building
// the cache takes about a second, so callers ask from a worker thread.
class PkgUpdateManage : public QObject
{
public:
    static const char *const kOwnPackage;

    // Initialises the APT configuration and system once per process.
    explicit PkgUpdateManage(QObject *parent = nullptr);

    // Debian ordering of a against b: negative older, 0 equal, positive newer.
    int compareVersions(const QString &a, const QString &b) const;

    // available/version are left as the caller set them when no cache can be
    // built; otherwise available is true exactly when the package is
    // installed and its candidate is newer, version then holding the
    // candidate (empty otherwise).
    void checkSelfUpdate(bool &available, QString &version) const;
};
