// libappstream pulls in GLib's headers, which use "signals" as a name.
#include <appstream.h>

#include "AppStreamCatalogue.h"

#include "DescriptionMarkup.h"

#include <apt-pkg/error.h>
#include <apt-pkg/fileutl.h>

#include <QSet>

#include <memory>

namespace {

// Largest uncompressed catalogue file read (bookworm main's is about 20 MB).
constexpr unsigned long long maxCatalogueBytes = 512ULL * 1024 * 1024;

// Tried in this order, and the first locale that gives a non-empty value wins, so a zh_CN text
// hides any zh_Hans or plain zh one.
const char *const chineseLocales[] = {"zh_CN", "zh_Hans", "zh"};

// Deleter that lets std::unique_ptr hold a GObject and drop its reference on every return path.
template<typename T>
struct GObjectUnref
{
    void operator()(T *object) const { g_object_unref(object); }
};

// A null C string from libappstream becomes an empty QString, so callers can test isEmpty()
// instead of null.
QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// Control characters never reach a page or the catalogue; a line break
// survives only where the text has paragraphs.
QString cleaned(const QString &value, int maxLength, bool keepLineBreaks = false)
{
    // Without line breaks, a tab or other control character becomes a space and then collapses, so
    // "a\tb" gives "a b".
    QString result;
    result.reserve(qMin(value.size(), maxLength));
    for (const QChar c : value) {
        if (c == QLatin1Char('\n') && keepLineBreaks)
            result += c;
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            result += QLatin1Char(' ');
        else
            result += c;
        // The cap counts characters before whitespace is collapsed, so the returned text can be
        // shorter than maxLength but never longer.
        if (result.size() >= maxLength)
            break;
    }
    // trimmed() keeps the inner newlines that keepLineBreaks preserved, while simplified() folds
    // every run of whitespace, newlines included, into one space.
    return keepLineBreaks ? result.trimmed() : result.simplified();
}

// A missing table gives an empty string, just as a missing locale key does.
QString lookup(GHashTable *table, const char *locale)
{
    return table ? text(static_cast<const char *>(g_hash_table_lookup(table, locale))) : QString();
}

QString chineseOf(GHashTable *table)
{
    for (const char *locale : chineseLocales) {
        const QString value = lookup(table, locale);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

QStringList keywordsOf(GHashTable *table, const char *locale)
{
    QStringList keywords;
    // Keyword table values are null-terminated arrays of strings, walked until the terminating
    // null.
    auto *list = table ? static_cast<gchar **>(g_hash_table_lookup(table, locale)) : nullptr;
    for (; list && *list; ++list) {
        const QString keyword = cleaned(text(*list), AppStreamCatalogue::maxNameLength);
        // Duplicates are compared after cleaning, and the first occurrence keeps its place in the
        // order.
        if (!keyword.isEmpty() && !keywords.contains(keyword))
            keywords << keyword;
    }
    return keywords;
}

QStringList chineseKeywordsOf(GHashTable *table)
{
    for (const char *locale : chineseLocales) {
        const QStringList keywords = keywordsOf(table, locale);
        if (!keywords.isEmpty())
            return keywords;
    }
    return QStringList();
}

// Collects names from every locale key, "C" included, and drops only those equal to the chosen
// Chinese or untranslated name.
QStringList otherNamesOf(GHashTable *table, const QString &chinese, const QString &untranslated)
{
    QStringList names;
    if (!table)
        return names;
    GHashTableIter it;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, table);
    while (g_hash_table_iter_next(&it, &key, &value)) {
        const QString name = cleaned(text(static_cast<const char *>(value)), AppStreamCatalogue::maxNameLength);
        if (!name.isEmpty() && name != chinese && name != untranslated && !names.contains(name))
            names << name;
    }
    names.sort(); // the table's order is a hash's
    return names;
}

// Changes the component's active locale as a side effect, so the caller must restore it
// afterwards.
QString descriptionIn(AsComponent *component, const char *locale)
{
    as_component_set_active_locale(component, locale);
    return text(as_component_get_description(component));
}

QString icon64Of(AsComponent *component)
{
    GPtrArray *icons = as_component_get_icons(component);
    for (guint i = 0; icons && i < icons->len; ++i) {
        auto *icon = static_cast<AsIcon *>(g_ptr_array_index(icons, i));
        if (as_icon_get_kind(icon) == AS_ICON_KIND_CACHED && as_icon_get_width(icon) == 64
            && as_icon_get_scale(icon) <= 1)
            return text(as_icon_get_name(icon));
    }
    return QString();
}

QString desktopFileOf(AsComponent *component)
{
    AsLaunchable *launchable = as_component_get_launchable(component, AS_LAUNCHABLE_KIND_DESKTOP_ID);
    GPtrArray *entries = launchable ? as_launchable_get_entries(launchable) : nullptr;
    return entries && entries->len > 0 ? text(static_cast<const char *>(g_ptr_array_index(entries, 0))) : QString();
}

AppStreamComponent componentOf(AsComponent *component)
{
    AppStreamComponent c;
    c.id = text(as_component_get_id(component));
    c.desktopApplication = as_component_get_kind(component) == AS_COMPONENT_KIND_DESKTOP_APP;
    GHashTable *names = as_component_get_name_table(component);
    c.untranslatedName = cleaned(lookup(names, "C"), AppStreamCatalogue::maxNameLength);
    c.chineseName = cleaned(chineseOf(names), AppStreamCatalogue::maxNameLength);
    c.otherNames = otherNamesOf(names, c.chineseName, c.untranslatedName);
    GHashTable *summaries = as_component_get_summary_table(component);
    c.untranslatedSummary = cleaned(lookup(summaries, "C"), AppStreamCatalogue::maxSummaryLength);
    c.chineseSummary = cleaned(chineseOf(summaries), AppStreamCatalogue::maxSummaryLength);
    // The untranslated text is kept raw so the loop below can compare it with each Chinese
    // candidate before markup is stripped.
    const QString untranslated = descriptionIn(component, "C");
    QString chinese;
    // A locale whose description equals the untranslated one counts as having none. If every
    // locale matches, chinese still equals untranslated and no Chinese description is stored
    // below.
    for (const char *locale : chineseLocales) {
        chinese = descriptionIn(component, locale);
        if (chinese != untranslated)
            break;
    }
    // Resets the locale so later calls on this component do not see the last Chinese locale the
    // loop tried.
    as_component_set_active_locale(component, "C");
    c.untranslatedDescription = cleaned(DescriptionMarkup::toPlainText(untranslated),
                                        AppStreamCatalogue::maxDescriptionLength, true);
    if (chinese != untranslated)
        c.chineseDescription = cleaned(DescriptionMarkup::toPlainText(chinese),
                                       AppStreamCatalogue::maxDescriptionLength, true);
    c.homepage = cleaned(text(as_component_get_url(component, AS_URL_KIND_HOMEPAGE)),
                         AppStreamCatalogue::maxSummaryLength);
    c.developer = cleaned(text(as_component_get_developer_name(component)), AppStreamCatalogue::maxNameLength);
    GPtrArray *categories = as_component_get_categories(component);
    for (guint i = 0; categories && i < categories->len; ++i)
        c.categories << text(static_cast<const char *>(g_ptr_array_index(categories, i)));
    GHashTable *keywords = as_component_get_keywords_table(component);
    c.untranslatedKeywords = keywordsOf(keywords, "C");
    c.chineseKeywords = chineseKeywordsOf(keywords);
    c.icon64 = icon64Of(component);
    GPtrArray *icons = as_component_get_icons(component);
    // Counts icons of any kind or size, whereas icon64 holds a name only for a cached 64-pixel
    // icon at scale 1 or less.
    c.hasIcon = icons && icons->len > 0;
    GPtrArray *screenshots = as_component_get_screenshots(component);
    c.screenshots = screenshots ? int(screenshots->len) : 0;
    c.desktopFile = desktopFileOf(component);
    return c;
}

// Rank of a component for its package: lower is better.
int rankOf(const AppStreamComponent &c, const QString &package)
{
    // The component counts as named after the package when its desktop file, its id, or the last
    // dotted segment of its id matches the package name, or when its id is the package name plus
    // ".desktop".
    const bool named = c.desktopFile == package + QStringLiteral(".desktop") || c.id == package
        || c.id.endsWith(QLatin1Char('.') + package) || c.id == package + QStringLiteral(".desktop");
    // The weights never overlap. For example, a desktop app that is named and has a Chinese name
    // scores 0, while a non-app that is unnamed and has no Chinese name scores 4+2+1 = 7. Being a
    // desktop app outweighs both other traits together.
    return (c.desktopApplication ? 0 : 4) + (named ? 0 : 2) + (c.chineseName.isEmpty() ? 1 : 0);
}

bool isBetter(const AppStreamComponent &a, const AppStreamComponent &b, const QString &package)
{
    const int ra = rankOf(a, package);
    const int rb = rankOf(b, package);
    // Equal ranks fall back to the smaller id, so the winner does not depend on the order of files
    // or components.
    return ra != rb ? ra < rb : a.id < b.id;
}

bool readDecompressed(const QString &path, std::string &content)
{
    FileFd file;
    // FileFd::Extension chooses the decompressor from the file's extension. Each failure clears
    // apt's global error stack so old errors do not linger there.
    if (!file.Open(path.toStdString(), FileFd::ReadOnly, FileFd::Extension)) {
        _error->Discard();
        return false;
    }
    content.clear();
    char buffer[64 * 1024];
    unsigned long long got = 0;
    do {
        if (!file.Read(buffer, sizeof buffer, &got)) {
            _error->Discard();
            return false;
        }
        content.append(buffer, got);
        // Checked after each append, so the buffer can exceed the cap by up to one 64 KiB chunk
        // before reading stops.
        if (content.size() > maxCatalogueBytes)
            return false;
    } while (got > 0);
    return true;
}

} // namespace

// Files are read in the given order. Warnings and counts accumulate across calls.
void AppStreamCatalogue::read(const QStringList &files)
{
    for (const QString &path : files)
        readFile(path);
}

void AppStreamCatalogue::readFile(const QString &path)
{
    std::string content;
    if (!readDecompressed(path, content)) {
        m_warnings << path + QStringLiteral(": cannot read");
        return;
    }
    // The unique_ptr releases the metadata object on both the parse-failure path and the normal
    // return.
    std::unique_ptr<AsMetadata, GObjectUnref<AsMetadata>> metadata(as_metadata_new());
    as_metadata_set_format_style(metadata.get(), AS_FORMAT_STYLE_CATALOG);
    // "ALL" keeps every translation in the name, summary and keyword tables, which the Chinese and
    // other-name lookups depend on.
    as_metadata_set_locale(metadata.get(), "ALL");
    GError *error = nullptr;
    if (!as_metadata_parse(metadata.get(), content.c_str(), AS_FORMAT_KIND_YAML, &error)) {
        // Falls back to a fixed message when the parser fails without setting a GError.
        m_warnings << path + QStringLiteral(": ") + text(error ? error->message : "not a DEP-11 file");
        g_clear_error(&error);
        return;
    }
    GPtrArray *components = as_metadata_get_components(metadata.get());
    for (guint i = 0; components && i < components->len; ++i) {
        auto *component = static_cast<AsComponent *>(g_ptr_array_index(components, i));
        // Components with a merge kind only amend other components, so they are neither counted
        // nor stored.
        if (as_component_get_merge_kind(component) != AS_MERGE_KIND_NONE)
            continue;
        gchar **packages = as_component_get_pkgnames(component);
        // Only the first package name is used. A component with no package is skipped.
        const QString package = packages && packages[0] ? text(packages[0]) : QString();
        if (package.isEmpty())
            continue;
        // Counted before the choice of winner, so componentCount() can be larger than the number
        // of entries in byPackage().
        ++m_components;
        const AppStreamComponent candidate = componentOf(component);
        // Each package keeps one component, replaced only when isBetter prefers the new candidate.
        const auto known = m_byPackage.find(package);
        if (known == m_byPackage.end())
            m_byPackage.insert(package, candidate);
        else if (isBetter(candidate, *known, package))
            *known = candidate;
    }
}

// Holds one chosen component per package across every file read so far.
const QHash<QString, AppStreamComponent> &AppStreamCatalogue::byPackage() const
{
    return m_byPackage;
}

int AppStreamCatalogue::componentCount() const
{
    return m_components;
}

// Returns a copy holding one "path: reason" line for each file that could not be read or parsed.
QStringList AppStreamCatalogue::warnings() const
{
    return m_warnings;
}
