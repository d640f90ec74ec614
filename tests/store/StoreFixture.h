#pragma once

#include "store/SoftwareModel.h"

#include <QString>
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

    static SoftwareModel installedRow(const QString &packageName, qint16 status, qint64 installedTime = 1,
                                      qint16 record = 1, qint16 ignored = 0);

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};
