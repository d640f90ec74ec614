/*
 * Turns the current row of a catalogue query into an ISoftwareModel. fromCatalogueRow reads the
 * first 31 columns by fixed position into the matching fields. readEnglishTexts then looks up the
 * optional English columns by name and, outside a Chinese run, lets their non-empty values replace
 * the shown title, summary and description.
 */
#include "store/ISoftwareModel.h"

#include "store/SqliteStatement.h"

#include "base/UiLanguage.h"

ISoftwareModel ISoftwareModel::fromCatalogueRow(const SqliteStatement &row)
{
    ISoftwareModel entry;
    // Positions 0 to 30 follow the column order of isoftware; moving a column in the table without
    // changing these indexes shifts every later field.
    entry.software = row.text(0);
    entry.id = row.integer(1);
    entry.title = row.text(2);
    entry.size = static_cast<qint32>(row.integer(3));
    entry.cversion = row.text(4);
    entry.checkedTime = row.integer(5);
    entry.short_desc = row.text(6);
    entry.score = row.real(7);
    entry.ratercount = row.integer(8);
    entry.status = static_cast<qint16>(row.integer(9));
    entry.categoryId = row.integer(10);
    entry.recommend = static_cast<qint32>(row.integer(11));
    entry.presenter = row.text(12);
    entry.auditor = row.text(13);
    entry.verified = static_cast<qint16>(row.integer(14));
    entry.origin = row.text(15);
    entry.downloadedCount = row.integer(16);
    entry.totalDownloadedCount = row.integer(17);
    entry.cmd = row.text(18);
    entry.method = static_cast<qint16>(row.integer(19));
    entry.prevDownloadedCount = row.integer(20);
    entry.totalUninstalledCount = row.integer(21);
    entry.isSys = static_cast<qint16>(row.integer(22));
    entry.isLocalSource = static_cast<qint16>(row.integer(23));
    entry.presentercomment = row.text(24);
    entry.archiveurl = row.text(25);
    entry.component = row.text(26);
    entry.company = row.text(27);
    entry.author = row.text(28);
    entry.homepage = row.text(29);
    entry.long_desc = row.text(30);
    // Runs last so that an English text can overwrite the title, short_desc and long_desc just
    // read by position.
    readEnglishTexts(row, entry);
    return entry;
}

void ISoftwareModel::readEnglishTexts(const SqliteStatement &row, ISoftwareModel &entry)
{
    // Pairs each English column name with the field that stores it and the field it replaces for
    // display, so one loop handles all three alike.
    struct Column
    {
        const char *name;
        QString ISoftwareModel::*english;
        QString ISoftwareModel::*shown;
    };
    static const Column columns[] = {
        {"englishTitle", &ISoftwareModel::englishTitle, &ISoftwareModel::title},
        {"englishSummary", &ISoftwareModel::englishSummary, &ISoftwareModel::short_desc},
        {"englishDescription", &ISoftwareModel::englishDescription, &ISoftwareModel::long_desc},
    };
    // A Chinese run shows the stored texts and never needs these.
    if (UiLanguage::isChinese())
        return;
    for (const Column &column : columns) {
        // A negative index means this catalogue has no such column; both fields then keep what was
        // read by position.
        const int at = row.columnIndex(column.name);
        if (at < 0)
            continue;
        entry.*column.english = row.text(at);
        // An empty English text leaves the stored text shown: an entry whose englishTitle is empty
        // keeps its title.
        if (!(entry.*column.english).isEmpty())
            entry.*column.shown = entry.*column.english;
    }
}
