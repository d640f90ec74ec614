/*
 * Builds the two-way word and code tables of the task engine and its four shared instances. Each
 * table fills two hashes from one list, so for the listed entries code() and word() undo each
 * other. The static tables are built on first use.
 */
#include "tasks/AptCodeTable.h"

AptCodeTable::AptCodeTable(std::initializer_list<std::pair<const char *, int>> entries)
{
    for (const auto &entry : entries) {
        const QString word = QString::fromLatin1(entry.first);
        // A repeated word or code overwrites the earlier entry in that hash only.
        m_codes.insert(word, entry.second);
        m_words.insert(entry.second, word);
    }
}

int AptCodeTable::code(const QString &word) const
{
    // An unknown word gives 0, which is Unknown in both AptCommand and AptStatus.
    return m_codes.value(word, 0);
}

QString AptCodeTable::word(int code) const
{
    return m_words.value(code);
}

const AptCodeTable &AptCodeTable::commandCodes()
{
    // Keys may hold spaces ("install -d"), so the whole command text is the word. The codes agree
    // with the AptCommand enum, for example "repair" is 24, AptCommand::Repair.
    static const AptCodeTable table{
        {"download", 1},          {"install", 2},          {"remove", 3},
        {"upgrade", 4},           {"cancel", 5},           {"pause", 6},
        {"add_repository", 7},    {"update", 8},           {"install -d", 9},
        {"install --reinstall", 10}, {"-f install", 11},   {"remove --purge", 12},
        {"dist-upgrade", 13},     {"dselect-upgrade", 14}, {"build-dep", 15},
        {"clean", 16},            {"autoclean", 17},       {"check", 18},
        {"source", 19},           {"search", 20},          {"show", 21},
        {"depends", 22},          {"rdepends", 23},        {"repair", 24},
    };
    return table;
}

const AptCodeTable &AptCodeTable::statusCodes()
{
    // "cancel" is 13 here but 5 in the command table; each table is looked up on its own, so one
    // word may carry two codes.
    static const AptCodeTable table{
        {"pending", 1},          {"inprogress", 2},        {"success", 3},
        {"failed", 4},           {"notAuthorized", 5},     {"alreadyInstalled", 6},
        {"notInstalled", 7},     {"uptodate", 8},          {"downloadFailed", 9},
        {"repoDownloadFailed", 10}, {"paused", 11},        {"cacheBroken", 12},
        {"cancel", 13},
    };
    return table;
}

const AptCodeTable &AptCodeTable::pauseCodes()
{
    // The pause and cancel tables hold the same entries but are separate objects.
    static const AptCodeTable table{{"yes", 1}, {"no", 2}};
    return table;
}

const AptCodeTable &AptCodeTable::cancelCodes()
{
    static const AptCodeTable table{{"yes", 1}, {"no", 2}};
    return table;
}
