#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// APT's description translations (the Translation-zh_CN lists: Package,
// Description-md5, Description-zh_CN), read with libapt-pkg's tag file
// parser, plain or compressed as APT keeps them.
class AptTranslations final
{
public:
    // A file that cannot be read is skipped with a warning.
    void read(const QStringList &files, const QString &language);
    // The translated Description field (synopsis line, then the extended
    // text) of the package's description whose md5 is `md5`; any of the
    // package's translations when either side has no md5. Empty if none.
    QString description(const QString &package, const QString &md5) const;
    int size() const;
    QStringList warnings() const;

private:
    struct Translation
    {
        QString md5;
        QString description;
    };
    QHash<QString, QVector<Translation>> m_byPackage;
    QStringList m_warnings;
};
