/*
 * Helpers shared by the script tests. They find a script staged beside the binary, copy it into a
 * temporary folder, run a program under a time limit and collect its exit code and output, and
 * write or read whole files.
 */
#include "ScriptRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

QString stagedScript(const QString &name)
{
    // SWC_PROGRAM_DIR is a string literal joined at compile time, so the staged path is fixed by
    // the build.
    return QStringLiteral(SWC_PROGRAM_DIR "/") + name;
}

bool copyScript(const QString &name, const QString &dir)
{
    const QString target = dir + QLatin1Char('/') + name;
    // The old copy is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(target);
    return QFile::copy(stagedScript(name), target);
}

ScriptResult runScript(const QString &program, const QStringList &args,
                       const QProcessEnvironment &env, int timeoutMs)
{
    ScriptResult result;
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForStarted(timeoutMs))
        return result;
    // Closing stdin lets a script that reads input see end of file instead of waiting out the time
    // limit.
    process.closeWriteChannel();
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    // A crash or a kill reports -1, so only a normal exit gives the program's own code.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}
