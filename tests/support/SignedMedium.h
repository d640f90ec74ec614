#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A repository medium for tests: a folder under /media (root only) holding a
// flat APT repository in softcenter/ whose Release is signed with a
// throw-away key, the marker file and the catalogue written by the
// catalogue tool (--local-repo). apt trusts the key only through the APT
// configuration written by writeAptConfig(); the medium's source line is
// the program's own ("deb file://<path> softcenter/", no [trusted=yes]).
class SignedMedium final
{
public:
    SignedMedium();
    ~SignedMedium();

    // packages: "name=version" each.
    bool create(const QString &markerName, const QStringList &packages);
    // An APT configuration whose source parts are `sourcePartsDir` (where
    // the helper writes its lists) and whose only trusted key is the
    // medium's. Lists and caches live in this object's folder.
    bool writeAptConfig(const QString &sourcePartsDir);

    QString path() const;           // the mount path
    QString aptConfigPath() const;
    QString errorString() const;

private:
    bool run(const QString &program, const QStringList &arguments);

    QTemporaryDir m_mount;
    QTemporaryDir m_work;
    QString m_error;
};
