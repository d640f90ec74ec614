#pragma once

#include "CatalogueText.h"

#include "store/ISoftwareModel.h"
#include "store/SoftCategoryModel.h"

#include <QList>
#include <QString>

class QSqlQuery;

// Writes softwarecenter2.db (isoftware, the data version and the AppStream
// texts in isoftware_text) and
// softwarecenter3.db (orb_software_category) into a folder. Each file is
// built beside its final name and renamed into place, so a reader never
// sees half a catalogue and a failure leaves the old files alone.
class CatalogueWriter final
{
public:
    // The statement that creates isoftware_text; readers rely on it as it stands.
    static const QString textTable;

    bool write(const QString &folder, const QList<ISoftwareModel> &entries, const QList<CatalogueText> &texts,
               const QList<SoftCategoryModel> &categories, qint64 dataVersion);
    QString error() const;

private:
    bool writeCatalogue(const QString &path, const QList<ISoftwareModel> &entries, const QList<CatalogueText> &texts,
                        qint64 dataVersion);
    bool writeTexts(QSqlQuery &query, const QList<CatalogueText> &texts);
    bool writeCategories(const QString &path, const QList<SoftCategoryModel> &categories);
    bool replace(const QString &temporary, const QString &target);

    QString m_error;
};
