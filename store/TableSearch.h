#pragma once

#include "store/SearchTable.h"

#include <QByteArray>
#include <QVector>

#include <memory>

// A paged keyword search answered from a SearchTable: the same matches, the
// same count and the same order as the statements of ISoftwareDao give
// (SearchClauses), for a keyword without wildcards. The matches are found
// by one pass over the table's text; only the rows that make up the page
// are ordered, and the last matches are kept for the page that follows a
// count of the same search.
class TableSearch final
{
public:
    struct Query
    {
        QByteArray text;      // the keyword, folded (SearchTable::fold)
        QByteArray pinyin;    // its pinyin key, or empty
        qint64 categoryId = 0;          // > 0: only that category
        bool visibleOnly = false;       // only rows whose isLocalSource is localSource
        qint64 localSource = 0;
        int sort = -1;                  // a SearchTable::Sort, or -1: relevance first
        bool descending = false;

        bool operator==(const Query &other) const;
    };

    TableSearch(std::shared_ptr<const SearchTable> table, const Query &query);

    int count();
    // The rowids of the matches from `start` on, at most `size`, in order.
    QVector<qint64> page(int start, int size);

    // The relevance level (SearchClauses::Level) of a matching row.
    int levelOf(int index) const;
    // The same, or, when `exact` is given and the level is past the start
    // of a name or title, WordOfNameOrTitle as its lower bound with `exact`
    // set to false.
    int levelOf(int index, bool *exact) const;

private:
    const QVector<int> &matches();
    bool contains(int index, SearchTable::Field field, const QByteArray &needle) const;
    bool equals(int index, SearchTable::Field field, const QByteArray &value) const;
    bool startsWith(int index, SearchTable::Field field) const;
    bool startsWith(int index, SearchTable::Field field, const QByteArray &key) const;
    // `key` at the start of one of the field's lines.
    bool hasLineStart(int index, SearchTable::Field field, const QByteArray &key) const;
    bool hasLine(int index, bool wholeLine) const;
    bool hasWord(int index, SearchTable::Field field) const;
    bool inTextHits(int index) const;

    std::shared_ptr<const SearchTable> m_table;
    Query m_query;
    QByteArray m_word;   // " keyword " with the word separators as blanks
};
