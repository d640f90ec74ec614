#include "AppStreamMerge.h"

#include "DebianDescription.h"
#include "FreedesktopCategories.h"

#include <QStringList>

namespace {

QString firstOf(std::initializer_list<QString> texts)
{
    for (const QString &text : texts) {
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

QString lines(const QStringList &texts)
{
    QStringList distinct;
    for (const QString &text : texts) {
        if (!text.isEmpty() && !distinct.contains(text))
            distinct << text;
    }
    return distinct.join(QLatin1Char('\n'));
}

} // namespace

AppStreamMerge::AppStreamMerge(const AppStreamCatalogue &appStream, const AptTranslations &translations,
                               const QHash<QString, QString> &descriptionMd5)
    : m_appStream(appStream)
    , m_translations(translations)
    , m_descriptionMd5(descriptionMd5)
{
}

QList<CatalogueText> AppStreamMerge::apply(QList<ISoftwareModel> &entries)
{
    QList<CatalogueText> rows;
    const QHash<QString, AppStreamComponent> &components = m_appStream.byPackage();
    for (ISoftwareModel &entry : entries) {
        // The package's own (English) texts, before any translation.
        entry.englishTitle = entry.title;
        entry.englishSummary = entry.short_desc;
        entry.englishDescription = entry.long_desc;
        bool chineseSynopsis = false;
        bool chineseDescription = false;
        applyTranslation(entry, chineseSynopsis, chineseDescription);
        const auto component = components.constFind(entry.software);
        if (component != components.constEnd()) {
            rows << applyComponent(entry, *component, chineseSynopsis, chineseDescription);
        } else if (chineseSynopsis) {
            ++m_chineseSynopses;
            rows << synopsisRow(entry);
        }
    }
    return rows;
}

void AppStreamMerge::applyTranslation(ISoftwareModel &entry, bool &chineseSynopsis, bool &chineseDescription)
{
    const QString text = m_translations.description(entry.software, m_descriptionMd5.value(entry.software));
    if (text.isEmpty())
        return;
    const DebianDescription translated(text);
    ++m_translated;
    if (!translated.synopsis().isEmpty()) {
        entry.short_desc = translated.synopsis();
        chineseSynopsis = true;
    }
    if (!translated.extended().isEmpty()) {
        entry.long_desc = translated.extended();
        chineseDescription = true;
    }
}

CatalogueText AppStreamMerge::applyComponent(ISoftwareModel &entry, const AppStreamComponent &c, bool chineseSynopsis,
                                             bool chineseDescription)
{
    ++m_withComponent;
    // English: the component's untranslated name and summary, the
    // package's own description.
    entry.englishTitle = firstOf({c.untranslatedName, entry.englishTitle});
    entry.englishSummary = firstOf({c.untranslatedSummary, entry.englishSummary});
    entry.englishDescription = firstOf({entry.englishDescription, c.untranslatedDescription});
    entry.title = firstOf({c.chineseName, c.untranslatedName, entry.title});
    entry.short_desc = chineseSynopsis ? firstOf({c.chineseSummary, entry.short_desc})
                                       : firstOf({c.chineseSummary, c.untranslatedSummary, entry.short_desc});
    entry.long_desc = chineseDescription
        ? firstOf({c.chineseDescription, entry.long_desc})
        : firstOf({c.chineseDescription, c.untranslatedDescription, entry.long_desc});
    entry.homepage = firstOf({c.homepage, entry.homepage});
    entry.company = firstOf({c.developer, entry.company});
    const qint64 category = FreedesktopCategories::categoryOf(c.categories);
    if (category > 0)
        entry.categoryId = category;
    if (!c.chineseName.isEmpty())
        ++m_chineseTitles;
    if (!c.chineseSummary.isEmpty() || chineseSynopsis)
        ++m_chineseSynopses;

    CatalogueText row;
    row.software = entry.software;
    QStringList names;
    for (const QString &name : QStringList{c.untranslatedName} + c.otherNames) {
        if (name != entry.title)
            names << name;
    }
    row.names = lines(names);
    row.keywords = lines(c.chineseKeywords + c.untranslatedKeywords);
    row.desktopApp = c.desktopApplication;
    row.completeness = (c.hasIcon ? 1 : 0) + (c.chineseName.isEmpty() ? 0 : 1) + (entry.long_desc.isEmpty() ? 0 : 1)
        + (c.screenshots > 0 ? 1 : 0);
    addPinyin(row, entry, names, c.chineseKeywords + c.untranslatedKeywords);
    return row;
}

CatalogueText AppStreamMerge::synopsisRow(const ISoftwareModel &entry)
{
    // No component, but APT's Chinese synopsis ("Mozilla 火狐网络浏览器"): a
    // row with its pinyin alone, so that "llq" finds the package.
    CatalogueText row;
    row.software = entry.software;
    // The recommended list names desktop applications: one without a
    // component (Debian has none for firefox-esr) is one all the same, and
    // comes with the others where searches put desktop applications first.
    row.desktopApp = entry.recommend == 1;
    addPinyin(row, entry, {}, {});
    return row;
}

void AppStreamMerge::addPinyin(CatalogueText &row, const ISoftwareModel &entry, const QStringList &names,
                               const QStringList &keywords)
{
    // Every line of the title's forms is also a line of the lists, so a
    // search that finds the title's pinyin finds the row.
    QStringList syllables;
    QStringList initials;
    auto add = [&](const QString &text) {
        const PinyinText::Forms forms = m_pinyin.of(text);
        if (forms.syllables.isEmpty())
            return forms;
        syllables << forms.syllables;
        initials << forms.initials << forms.laterInitials;
        return forms;
    };
    const PinyinText::Forms title = add(entry.title);
    row.titlePinyin = title.syllables;
    row.titleInitials = title.initials;
    for (const QString &text : names + keywords)
        add(text);
    // The synopsis's initials too: many applications carry their Chinese
    // word only there (fcitx5: "输入法"). They widen the matches of short
    // keywords, which the search ranks by where they match.
    add(entry.short_desc);
    row.pinyin = lines(syllables);
    row.initials = lines(initials);
    if (!row.pinyin.isEmpty())
        ++m_withPinyin;
}

QString AppStreamMerge::summary() const
{
    return QStringLiteral("AppStream: %1 components, %2 entries with a component, %3 with a Chinese title, %4 with "
                          "a Chinese synopsis, %6 with pinyin; %5 Chinese descriptions from APT")
        .arg(m_appStream.componentCount())
        .arg(m_withComponent)
        .arg(m_chineseTitles)
        .arg(m_chineseSynopses)
        .arg(m_translated)
        .arg(m_withPinyin);
}
