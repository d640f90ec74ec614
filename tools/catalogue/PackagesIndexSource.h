#pragma once

#include "store/ISoftwareModel.h"

#include <QList>
#include <QString>

// The catalogue entries of a repository's Packages index (plain or
// compressed), one per package name at its highest version, marked as
// entries of a local repository.
class PackagesIndexSource final
{
public:
    bool read(const QString &indexPath, QList<ISoftwareModel> &entries, qint64 checkedTime);
    QString error() const;

private:
    QString m_error;
};
