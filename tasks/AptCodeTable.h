#pragma once

#include <QHash>
#include <QString>
#include <initializer_list>
#include <utility>

// A table of words and the small integers the task engine uses for them.
// Lookups go both ways; an unknown word has code 0 and a code that no word
// has gives an empty text.
class AptCodeTable final
{
public:
    AptCodeTable(std::initializer_list<std::pair<const char *, int>> entries);

    int code(const QString &word) const;
    QString word(int code) const;

    // The four tables of the task engine.
    static const AptCodeTable &commandCodes();
    static const AptCodeTable &statusCodes();
    static const AptCodeTable &pauseCodes();
    static const AptCodeTable &cancelCodes();

private:
    QHash<QString, int> m_codes;
    QHash<int, QString> m_words;
};

// Codes of the command table that the engine tests.
namespace AptCommand {
enum : int {
    Unknown = 0,
    Download = 1,
    Install = 2,
    Remove = 3,
    Upgrade = 4,
    Cancel = 5,
    Pause = 6,
    AddRepository = 7,
    Update = 8,
    InstallDownloadOnly = 9,
    Repair = 24,
};
}

// Codes of the status table; each selects one handler of the engine.
namespace AptStatus {
enum : int {
    Unknown = 0,
    Pending = 1,
    InProgress = 2,
    Success = 3,
    Failed = 4,
    NotAuthorized = 5,
    AlreadyInstalled = 6,
    NotInstalled = 7,
    UpToDate = 8,
    DownloadFailed = 9,
    RepoDownloadFailed = 10,
    Paused = 11,
    CacheBroken = 12,
    Cancelled = 13,
};
}
