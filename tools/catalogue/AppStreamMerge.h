#pragma once

#include "AppStreamCatalogue.h"
#include "AptTranslations.h"
#include "CatalogueText.h"
#include "PinyinText.h"

#include "store/ISoftwareModel.h"

#include <QHash>
#include <QList>
#include <QString>

// Puts the AppStream components and APT's Chinese descriptions into the
// catalogue entries of their packages. Chinese text comes first: for the
// synopsis the component's Chinese summary, then APT's Chinese synopsis,
// then the untranslated summary, then Debian's; the same order for the
// description. The title is the component's Chinese name, else its
// untranslated one; homepage and developer (company) come from the
// component when it has them, the category from its freedesktop categories
// when one maps (else the section's stays). Entries without either keep
// what they had. The text rows carry the pinyin of the Chinese title, names,
// keywords and synopsis (PinyinText).
class AppStreamMerge final
{
public:
    // descriptionMd5: package -> the md5 of its Debian description, which
    // picks the matching translation.
    AppStreamMerge(const AppStreamCatalogue &appStream, const AptTranslations &translations,
                   const QHash<QString, QString> &descriptionMd5);

    // Changes the entries; returns the isoftware_text rows of the entries
    // that have a component.
    QList<CatalogueText> apply(QList<ISoftwareModel> &entries);
    QString summary() const;

private:
    void applyTranslation(ISoftwareModel &entry, bool &chineseSynopsis, bool &chineseDescription);
    CatalogueText applyComponent(ISoftwareModel &entry, const AppStreamComponent &component, bool chineseSynopsis,
                                 bool chineseDescription);
    CatalogueText synopsisRow(const ISoftwareModel &entry);
    void addPinyin(CatalogueText &row, const ISoftwareModel &entry, const QStringList &names,
                   const QStringList &keywords);

    const AppStreamCatalogue &m_appStream;
    const AptTranslations &m_translations;
    QHash<QString, QString> m_descriptionMd5;
    int m_withComponent = 0;
    int m_chineseTitles = 0;
    int m_chineseSynopses = 0;
    int m_translated = 0;
    int m_withPinyin = 0;
    PinyinText m_pinyin;
};
