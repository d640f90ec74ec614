/*
 * Builds the two SQLite files of the catalogue from lists held in memory. write() creates the
 * folder and writes softwarecenter2.db.new (schema, version row, one isoftware row per entry, the
 * isoftware_text rows, then the indexes). It then writes softwarecenter3.db.new (the categories).
 * Each file is filled inside one transaction. The final names are replaced only after both new
 * files are complete. Each step stores its failure text in m_error, and the && chain stops at the
 * first failure. The two files are written one after the other, so the WriterDb of the first is
 * destroyed before the second is made under the same connection name.
 */
#include "CatalogueWriter.h"

#include "app/DbSchema.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// One fixed connection name; each WriterDb adds it and removes it again in its destructor.
const QString writerConnection = QStringLiteral("catalogue_writer");

// A private connection on one file, removed again when it goes out of scope.
class WriterDb final
{
public:
    explicit WriterDb(const QString &path)
    {
        // Removing a file left at this path by an earlier run keeps the create table statements
        // below from failing on tables that already exist.
        QFile::remove(path);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), writerConnection);
        db.setDatabaseName(path);
        m_ok = db.open();
    }
    ~WriterDb()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(writerConnection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(writerConnection);
    }
    bool ok() const { return m_ok; }
    // Passing false looks up the connection without trying to open it again.
    QSqlDatabase db() const { return QSqlDatabase::database(writerConnection, false); }

private:
    bool m_ok = false;
};

QVariant nullable(const QString &text)
{
    // QVariant(QVariant::String) is a null string, which is stored as SQL NULL. For example, an
    // empty cversion becomes NULL rather than ''.
    return text.isEmpty() ? QVariant(QVariant::String) : QVariant(text);
}

// An empty text is '' in the columns that hold no NULL.
QString notNull(const QString &text)
{
    // A null QString would be bound as NULL, which the not-null columns of isoftware_text reject;
    // an empty but non-null string is kept as it is.
    return text.isNull() ? QStringLiteral("") : text;
}

// Binds one value per placeholder of the insert prepared in writeCatalogue, in the column order of
// DbSchema::catalogueWithEnglish. Adding or moving a column means changing both this order and the
// placeholder count.
void bindEntry(QSqlQuery &query, const ISoftwareModel &e)
{
    query.addBindValue(e.software);
    query.addBindValue(e.id);
    query.addBindValue(e.title);
    query.addBindValue(e.size);
    query.addBindValue(nullable(e.cversion));
    query.addBindValue(e.checkedTime);
    query.addBindValue(nullable(e.short_desc));
    query.addBindValue(e.score);
    query.addBindValue(e.ratercount);
    query.addBindValue(e.status);
    query.addBindValue(e.categoryId);
    query.addBindValue(e.recommend);
    query.addBindValue(e.presenter);
    query.addBindValue(e.auditor);
    query.addBindValue(e.verified);
    query.addBindValue(nullable(e.origin));
    query.addBindValue(e.downloadedCount);
    query.addBindValue(e.totalDownloadedCount);
    query.addBindValue(nullable(e.cmd));
    query.addBindValue(e.method);
    query.addBindValue(e.prevDownloadedCount);
    query.addBindValue(e.totalUninstalledCount);
    query.addBindValue(e.isSys);
    query.addBindValue(e.isLocalSource);
    query.addBindValue(nullable(e.presentercomment));
    query.addBindValue(nullable(e.archiveurl));
    query.addBindValue(nullable(e.component));
    query.addBindValue(nullable(e.company));
    query.addBindValue(nullable(e.author));
    query.addBindValue(nullable(e.homepage));
    query.addBindValue(nullable(e.long_desc));
    // English beside Chinese: only where it differs from what is shown.
    query.addBindValue(e.englishTitle == e.title ? QString() : e.englishTitle);
    query.addBindValue(e.englishSummary == e.short_desc ? QString() : e.englishSummary);
    query.addBindValue(e.englishDescription == e.long_desc ? QString() : e.englishDescription);
}

} // namespace

// All nine columns are not null with defaults; writeTexts binds its values in exactly this column
// order.
const QString CatalogueWriter::textTable = QStringLiteral(
    "create table isoftware_text (software text primary key, names text not null default '', "
    "keywords text not null default '', desktopApp integer not null default 0, "
    "titlePinyin text not null default '', titleInitials text not null default '', "
    "pinyin text not null default '', initials text not null default '', "
    "completeness integer not null default 0)");

// The second index is partial: it holds only rows with ratings, so it stays small when few entries
// are rated.
const QStringList CatalogueWriter::indexes = {
    QStringLiteral("create index isoftware_source_category on isoftware (isLocalSource, categoryId)"),
    QStringLiteral("create index isoftware_rated on isoftware (ratercount) where ratercount > 0"),
};

QString CatalogueWriter::error() const
{
    return m_error;
}

bool CatalogueWriter::write(const QString &folder, const QList<ISoftwareModel> &entries,
                            const QList<CatalogueText> &texts, const QList<SoftCategoryModel> &categories,
                            qint64 dataVersion)
{
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    const QString catalogue = QDir(folder).filePath(QStringLiteral("softwarecenter2.db"));
    const QString category = QDir(folder).filePath(QStringLiteral("softwarecenter3.db"));
    const QString suffix = QStringLiteral(".new");
    // Both .new files are written completely before either rename, so a failure while writing
    // leaves the files in use untouched.
    return writeCatalogue(catalogue + suffix, entries, texts, dataVersion) && writeCategories(category + suffix, categories)
        && replace(catalogue + suffix, catalogue) && replace(category + suffix, category);
}

bool CatalogueWriter::writeCatalogue(const QString &path, const QList<ISoftwareModel> &entries,
                                     const QList<CatalogueText> &texts, qint64 dataVersion)
{
    WriterDb writer(path);
    QSqlDatabase db = writer.db();
    // Every insert below runs in this one transaction. Any early return leaves it uncommitted, and
    // WriterDb then closes the connection.
    if (!writer.ok() || !db.transaction()) {
        m_error = QStringLiteral("cannot open ") + path;
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(DbSchema::catalogueWithEnglish)
        || !query.exec(QStringLiteral("CREATE TABLE version (version bigint(20) NOT NULL)"))) {
        m_error = query.lastError().text();
        return false;
    }
    query.prepare(QStringLiteral("insert into version values (?)"));
    query.addBindValue(dataVersion);
    query.exec();
    // Prepared once and reused for every row; each exec resets the positional binding, so the next
    // bindEntry fills from the first placeholder again.
    query.prepare(QStringLiteral("insert into isoftware values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (const ISoftwareModel &entry : entries) {
        bindEntry(query, entry);
        if (!query.exec()) {
            m_error = entry.software + QStringLiteral(": ") + query.lastError().text();
            return false;
        }
    }
    // The text rows go through the same query, connection and transaction as the entries.
    if (!writeTexts(query, texts))
        return false;
    // Descriptions make the rows large, so a scan of the table reads much;
    // the home page's category counts and its rated row read these instead.
    for (const QString &index : indexes) {
        if (!query.exec(index)) {
            m_error = query.lastError().text();
            return false;
        }
    }
    // Releasing the active statement before commit avoids a commit failure caused by a statement
    // still in progress.
    query.finish();
    if (!db.commit()) {
        m_error = db.lastError().text();
        return false;
    }
    return true;
}

bool CatalogueWriter::writeTexts(QSqlQuery &query, const QList<CatalogueText> &texts)
{
    // Runs inside the transaction opened by writeCatalogue, which also commits it; this method
    // never commits.
    if (!query.exec(textTable)) {
        m_error = query.lastError().text();
        return false;
    }
    query.prepare(QStringLiteral("insert into isoftware_text values (?,?,?,?,?,?,?,?,?)"));
    for (const CatalogueText &text : texts) {
        query.addBindValue(text.software);
        // The notNull calls turn null texts into '' so that the not-null columns accept them.
        query.addBindValue(notNull(text.names));
        query.addBindValue(notNull(text.keywords));
        query.addBindValue(text.desktopApp ? 1 : 0);
        query.addBindValue(notNull(text.titlePinyin));
        query.addBindValue(notNull(text.titleInitials));
        query.addBindValue(notNull(text.pinyin));
        query.addBindValue(notNull(text.initials));
        query.addBindValue(text.completeness);
        if (!query.exec()) {
            m_error = text.software + QStringLiteral(": ") + query.lastError().text();
            return false;
        }
    }
    return true;
}

bool CatalogueWriter::writeCategories(const QString &path, const QList<SoftCategoryModel> &categories)
{
    WriterDb writer(path);
    QSqlDatabase db = writer.db();
    if (!writer.ok() || !db.transaction()) {
        m_error = QStringLiteral("cannot open ") + path;
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(DbSchema::category)) {
        m_error = query.lastError().text();
        return false;
    }
    // Six values per category, in the column order of DbSchema::category.
    query.prepare(QStringLiteral("insert into orb_software_category values (?,?,?,?,?,?)"));
    for (const SoftCategoryModel &c : categories) {
        query.addBindValue(c.id);
        query.addBindValue(c.pid);
        query.addBindValue(c.title);
        query.addBindValue(c.path);
        query.addBindValue(c.modifiedtime);
        query.addBindValue(c.createdtime);
        if (!query.exec()) {
            m_error = query.lastError().text();
            return false;
        }
    }
    query.finish();
    if (!db.commit()) {
        m_error = db.lastError().text();
        return false;
    }
    return true;
}

// The temporary file and the target lie in the same folder, so the rename stays on one filesystem.
bool CatalogueWriter::replace(const QString &temporary, const QString &target)
{
    // rename(2) replaces the target in one step.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        m_error = QStringLiteral("cannot move ") + temporary + QStringLiteral(" to ") + target;
        return false;
    }
    return true;
}
