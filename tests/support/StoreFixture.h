#pragma once

#include "store/ISoftwareModel.h"
#include "store/SoftwareModel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

// Real SQLite files in a temporary folder with every named connection
// registered on them and the program's tables created, as at start-up.
class StoreFixture final
{
public:
    StoreFixture();

    bool isValid() const;
    QString path(const QString &relative) const;

    // One isoftware row; columns not given get plain values (NOT NULL ones
    // filled). A value of QVariant() writes NULL.
    bool addCatalogueEntry(const QString &software, const QVariantMap &columns = {});
    bool addCategory(qint64 id, const QString &title);
    // Runs one statement on a connection outside the stores.
    bool exec(const QString &connectionName, const QString &sql);

    // The package names of catalogue entries, in order.
    static QStringList names(const QList<ISoftwareModel> &entries);
    // What the page bridge does to a keyword before it reaches the store.
    static QString likeEscaped(const QString &keyword);

    static SoftwareModel installedRow(const QString &packageName, qint16 status, qint64 installedTime = 1,
                                      qint16 record = 1, qint16 ignored = 0);

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};
