#pragma once

#include <QString>
#include <QStringList>

// The tables the program creates at start-up, per connection, in order.
// A CREATE that fails (as when the table exists) is ignored: no table is
// ever altered, dropped or migrated.
namespace DbSchema {

QStringList statementsFor(const QString &connectionName);

// Runs the statements of the six connections opened at start-up, closing
// each connection afterwards.
void createTables();

extern const QString installedSoftware;
extern const QString setup;
extern const QString catalogue;
// The catalogue table as the catalogue tool writes it: the program's
// columns, then the English name, summary and description beside the
// Chinese ones (a run in English shows them; ISoftwareModel reads them by
// name, so tables without them read as before).
extern const QString catalogueWithEnglish;
extern const QString category;
extern const QString searchLog;
extern const QString commentStatus;
extern const QString offlineComment;

}
