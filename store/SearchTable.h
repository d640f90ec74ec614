#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

struct sqlite3;

// The searchable text of one state of a catalogue file, held in memory so
// that a paged search can find, count and order its matches without a
// statement over every row (TableSearch): for each row of isoftware its
// rowid, the package name, title and synopsis, and, from isoftware_text, the
// other-language names, keywords, the pinyin columns and the desktop mark;
// the columns the searches filter by (categoryId, isLocalSource), and the
// rank of the row under each sort order the pages offer, as SQLite orders
// them (dense_rank over the sort expression). Texts are kept as SQLite's
// LIKE compares them: UTF-8, ASCII letters in lower case.
//
// A table is loaded on a worker thread of its own at lowered priority
// (never on the GUI thread), read from the catalogue file read-only, and
// names the file's state (SearchIndex::stampOf) it was read from; a search
// uses it only while the file is in that state. Compact: the rows' numbers
// in 32 bits (a catalogue whose ids or numbers do not fit is searched by
// statements instead), one offset a row (its fields follow one another,
// each ending in a NUL), and the pinyin texts only for the rows that have
// any (a few thousand of 64,000 entries).
//
// The table of a state is kept in a file beside the search index (fileFor)
// and read from there through a read-only mapping: its pages are the
// file's, shared with the page cache, not the program's own memory, and
// only those a search touches become resident. A load takes the file when
// it names the catalogue's present state and passes every check (sizes,
// offsets, each row's fields, a checksum of all of it, read with read(),
// not through the mapping); otherwise it reads the catalogue, writes a new
// file (beside its final name, renamed into place) and maps that. When the
// file cannot be written or mapped the table stays in memory as read.
class SearchTable final
{
public:
    // Texts of a row. The first five are what a keyword is looked for in;
    // the last four hold the pinyin (isoftware_text).
    enum Field { Name, Title, Synopsis, Names, Keywords, TitlePinyin, TitleInitials, Pinyin, Initials, FieldCount };
    static const int keywordFields = Keywords + 1;

    // The sort orders of the pages whose ranks are kept.
    enum Sort { ByDownloads, ByTitle, ByRating, SortCount };
    // The sort expression as ISoftwareDao::orderClause writes it.
    static QString sortExpression(Sort sort);

    // A number column as the searches compare it with "= n": known only for
    // an integer (or a real with an integer value).
    struct Number
    {
        qint32 value = 0;
        bool known = false;
    };

    struct Row
    {
        qint32 rowid = 0;
        Number categoryId;
        Number localSource;
        // (select desktopApp = 1 ...) as "desc" orders it: 2 for 1, 1 for 0,
        // 0 for NULL (no text row).
        qint8 desktop = 0;
        bool textRow = false;
        char spare[2] = {};            // zero: the table's file holds no stray bytes
        qint32 rank[SortCount] = {};
    };

    // The table of the catalogue file in its present state, or null: when
    // none is loaded for it, a load is started in the background (unless
    // one runs or failed for this state) and the caller searches without.
    static std::shared_ptr<const SearchTable> readyFor(const QString &catalogueFile);
    // Loads the table of the catalogue file now and keeps it (tests,
    // benchmarks). False, with the reason, when it could not.
    static bool loadNow(const QString &catalogueFile, QString *error = nullptr);
    static void waitForLoads();
    // Off: paged searches run their statements (tests compare both ways).
    static void setEnabled(bool enabled);
    static bool isEnabled();
    // The file that keeps the table of this catalogue: beside its search
    // index (SearchIndex::indexFileFor), ".table" for "-search.db".
    static QString fileFor(const QString &catalogueFile);

    // UTF-8 with the ASCII letters in lower case: how LIKE compares.
    static QByteArray fold(const QString &text);

    const QString &catalogueFile() const;
    const QString &stamp() const;
    bool hasTextTable() const;
    bool hasPinyin() const;
    int size() const;
    const Row &row(int index) const;
    // A text of a row: `length` bytes, followed by a NUL.
    const char *text(int index, Field field, int *length) const;
    // The keyword fields of all rows, one after the other, each ending in a
    // NUL: a keyword (which never holds a NUL) matches a row exactly when it
    // occurs within that row's span.
    const QByteArray &keywordText() const;
    // The row whose keyword fields span the byte at this offset of
    // keywordText(), searching from row `from` on.
    int rowAtKeywordOffset(int offset, int from) const;
    int keywordSpanEnd(int index) const;
    // Bytes the table holds (rows, texts, offsets), mapped or in memory.
    qint64 memoryBytes() const;
    // True when the table is read from its file through a mapping.
    bool isMapped() const;

    ~SearchTable();
    SearchTable(const SearchTable &) = delete;
    SearchTable &operator=(const SearchTable &) = delete;

private:
    SearchTable() = default;
    static std::shared_ptr<SearchTable> load(const QString &catalogueFile, QString *error);
    static std::shared_ptr<SearchTable> read(const QString &catalogueFile, const QString &stamp, QString *error);
    static std::shared_ptr<SearchTable> map(const QString &file, const QString &catalogueFile,
                                            const QString &stamp, QString *error);
    bool readRows(sqlite3 *db, QString *error);
    bool readRanks(sqlite3 *db, QString *error);
    void useOwnData();
    bool write(const QString &file, QString *error) const;

    QString m_catalogueFile;
    QString m_stamp;
    bool m_textTable = false;
    bool m_pinyin = false;
    // What the searches read: the vectors below, or the mapped file.
    const Row *m_rowData = nullptr;
    int m_rowCount = 0;
    const quint32 *m_keywordStartData = nullptr;
    const qint32 *m_pinyinRowData = nullptr;
    int m_pinyinRowCount = 0;
    const quint32 *m_pinyinStartData = nullptr;
    QByteArray m_keywordText;          // fields Name..Keywords of every row
    QByteArray m_pinyinText;           // fields TitlePinyin..Initials of every row
    // A table read from the catalogue keeps its data here.
    QVector<Row> m_rows;
    QVector<quint32> m_keywordStart;   // per row: offset of its first field in m_keywordText, plus the end
    QVector<qint32> m_pinyinRows;      // the rows with pinyin, ascending
    QVector<quint32> m_pinyinStart;    // per such row: offset of its first field in m_pinyinText, plus the end
    // A mapped table: the mapping of its file.
    void *m_mapping = nullptr;
    size_t m_mappingSize = 0;
};
