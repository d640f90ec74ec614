/*
 * Builds and inspects files for tests. png encodes a filled image into memory through a QBuffer;
 * write stores bytes after creating the parent folder; run waits up to a minute for a program
 * started in a chosen folder; firstRow reads one row from an SQLite file. The functions share no
 * state, and firstRow opens and removes its own named connection on each call.
 */
#include "FixtureFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

namespace FixtureFiles {

QByteArray png(int width, int height, const QColor &colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A short write counts as failure: the result is true only when every byte of content was
    // written.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool run(const QString &program, const QStringList &arguments, const QString &workDir)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QVariantList firstRow(const QString &dbPath, const QString &sql)
{
    const QString connection = QStringLiteral("fixture-files-check");
    QVariantList values;
    {
        // The database handle lives in its own scope so that it and the query are destroyed before
        // removeDatabase, which Qt needs to drop a connection that is no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dbPath);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next()) {
                for (int i = 0; i < query.record().count(); ++i)
                    values << query.value(i);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return values;
}

} // namespace FixtureFiles
