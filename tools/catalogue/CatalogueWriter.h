#pragma once

#include "store/ISoftwareModel.h"
#include "store/SoftCategoryModel.h"

#include <QList>
#include <QString>

// Writes softwarecenter2.db (isoftware and the data version) and
// softwarecenter3.db (orb_software_category) into a folder. Each file is
// built beside its final name and renamed into place, so a reader never
// sees half a catalogue and a failure leaves the old files alone.
class CatalogueWriter final
{
public:
    bool write(const QString &folder, const QList<ISoftwareModel> &entries,
               const QList<SoftCategoryModel> &categories, qint64 dataVersion);
    QString error() const;

private:
    bool writeCatalogue(const QString &path, const QList<ISoftwareModel> &entries, qint64 dataVersion);
    bool writeCategories(const QString &path, const QList<SoftCategoryModel> &categories);
    bool replace(const QString &temporary, const QString &target);

    QString m_error;
};
