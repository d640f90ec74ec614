#pragma once

#include "store/KeywordPattern.h"
#include "store/SqlCondition.h"

#include <QSqlDatabase>

// The parts of the catalogue searches' statements that the keyword and the
// catalogue's extra text decide: the match test, and the terms that order
// the entries within equal values of the chosen sort key (relevance to the
// keyword, then desktop applications before other packages).
//
// The match test looks at the package name, the title, the synopsis and,
// where the catalogue has the table isoftware_text, the other-language
// names and the AppStream keywords, and, for a keyword of ASCII letters and
// blanks, the pinyin of the Chinese texts (KeywordPattern::pinyinKey). Every
// text goes in as a bound value.
class SearchClauses final
{
public:
    struct Features
    {
        bool textTable = false;   // isoftware_text is there
        bool pinyin = false;      // with the pinyin columns
        bool index = false;       // the search index is attached
    };

    // Relevance levels, best first.
    enum Level {
        ExactName = 0,
        ExactTitle,     // the title, one of the other-language names, or the title's pinyin
        TitleInitials,  // the initials of the title's pinyin
        NameOrTitleStart,
        WordOfNameOrTitle,
        InNameOrTitle,
        InKeywords,
        InSynopsis,
        InPinyin,       // in the pinyin of a Chinese text, or its initials
        Elsewhere
    };

    // isoftware_text with the columns the searches read.
    static bool hasTextTable(const QSqlDatabase &db);
    // isoftware_text with the pinyin columns (a catalogue tool that writes
    // them).
    static bool hasPinyin(const QSqlDatabase &db);
    // isoftware_text with the column completeness (HomeRows).
    static bool hasCompleteness(const QSqlDatabase &db);
    // What the open catalogue offers the searches (no index).
    static Features featuresOf(const QSqlDatabase &db);

    // "(... like ? ...) and " for the keyword; with the index, the rows
    // that the index names are tested instead of every row.
    static void appendMatch(SqlCondition &condition, const KeywordPattern &keyword, Features features);

    // The tie-breaking order terms (comma-separated, no " order by "), or
    // nothing when there is nothing to break ties with: relevance when there
    // is a keyword, desktop applications first when the catalogue marks them.
    static void appendTieBreak(SqlCondition &condition, const KeywordPattern &keyword, Features features);

    // "with search_hits as materialized (...) ", the isoftware_text rows
    // whose names or keywords hold the keyword, or whose pinyin or its
    // initials hold its pinyin key, or nothing (no table, no keyword). It goes before the statement that the other clauses are
    // part of: they refer to it whenever the text table is there.
    static SqlCondition textHits(const KeywordPattern &keyword, Features features);

    // The relevance level of a row as an SQL expression with its values.
    static SqlCondition relevance(const KeywordPattern &keyword, Features features);
};
