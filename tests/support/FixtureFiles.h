#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Small helpers of tests that build files for a program to read: pictures,
// files with their folders, archives made with the system's own tools, and
// a look into an SQLite file the program wrote.
namespace FixtureFiles {

// A PNG of one colour.
QByteArray png(int width, int height, const QColor &colour);
// Writes the file, creating its folder; false on any failure.
bool write(const QString &path, const QByteArray &content);
// Runs a program in a folder; true when it ends with status 0.
bool run(const QString &program, const QStringList &arguments, const QString &workDir);
// The first row of a query on an SQLite file (empty when there is none).
QVariantList firstRow(const QString &dbPath, const QString &sql);

} // namespace FixtureFiles
