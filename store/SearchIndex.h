#pragma once

#include <QSqlDatabase>
#include <QString>

struct sqlite3;

// The trigram index of the catalogue's searchable text (package name,
// title, synopsis, and the other-language names, keywords and pinyin of
// isoftware_text where that table exists), in a file of its own: beside
// the program's catalogue ("softwarecenter2-search.db"), and in the
// program's data folder for any other catalogue (a medium's, which is not
// written to). The index records which catalogue file it was built from
// (device, inode, size, modification and change times), so a catalogue
// replaced in any way (data upgrade, source switch, the catalogue tool)
// makes it stale.
//
// A search uses the index only to narrow the rows that the LIKE test then
// checks, so it can never add a row the scan would not give. A missing,
// stale or damaged index makes the search scan (with one log line) and
// starts a rebuild on a worker thread; the GUI thread never builds.
class SearchIndex final
{
public:
    // 2: with the pinyin columns.
    static const int formatVersion = 2;
    // Schema name of the index while it is attached to a catalogue
    // connection, and its tables.
    static const char *const schemaName;     // "swc_search"
    static const char *const textTable;      // "isoftware_search" (FTS5)

    static QString indexFileFor(const QString &catalogueFile);
    // What identifies this state of the catalogue file; empty when it does
    // not exist.
    static QString stampOf(const QString &catalogueFile);

    enum class State { Fresh, Missing, Stale, Damaged };
    static State stateOf(const QString &catalogueFile, QString *detail = nullptr);

    // Builds the index of catalogueFile into indexFile now (beside it, then
    // renamed into place). False, with the reason, when it could not; an
    // older index file is then left as it was.
    static bool build(const QString &catalogueFile, const QString &indexFile, QString *error = nullptr);

    // Starts a build on the index's worker thread when the index of this
    // catalogue is not fresh, no build for it runs, and the last build for
    // this very catalogue state did not fail; and the load of its search
    // table (SearchTable) when that is not loaded.
    static void refreshInBackground(const QString &catalogueFile);
    // Waits for the running builds, and the loads of the search table
    // (tests, benchmarks, leaving the program).
    static void waitForBuilds();

    // Off: every search scans (benchmarks and tests compare both ways).
    static void setEnabled(bool enabled);
    static bool isEnabled();

    // How the calling thread's last keyword search that could use the index
    // found its rows (Table: the search table, SearchTable).
    enum class Path { None, Index, Scan, Table };
    static Path lastSearchPath();
    static void noteSearchPath(Path path);

    // The index attached to an open catalogue connection (inside the store
    // frame) for the life of this object, when it is fresh.
    class Attachment final
    {
    public:
        explicit Attachment(QSqlDatabase &db);
        ~Attachment();
        Attachment(const Attachment &) = delete;
        Attachment &operator=(const Attachment &) = delete;

        bool isAttached() const;
        // The statement through the index failed: detach and log; when the
        // failure says the file is damaged, rebuild it too. (A keyword that
        // the index cannot take is no reason to rebuild it.)
        void reportFailure(const QString &error, bool damaged);

    private:
        void detach();

        sqlite3 *m_handle = nullptr;
        QString m_catalogueFile;
        bool m_attached = false;
    };

private:
    static void noteUnusable(const QString &catalogueFile, State state, const QString &detail);
};
