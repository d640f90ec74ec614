#include "base/HelperCalls.h"

#include "base/BaseLog.h"
#include "base/Globals.h"
#include "base/HelperClient.h"
#include "base/ShellQuote.h"

#include <QDebug>

QString helperScriptCommand(const QString &directory, const QString &script,
                            const QStringList &arguments)
{
    QString command = QStringLiteral("sh ") + shellQuote(directory + QLatin1Char('/') + script);
    for (const QString &argument : arguments)
        command += QLatin1Char(' ') + shellQuote(argument);
    return command;
}

QString initScriptCommand(const QString &directory)
{
    const QString command = helperScriptCommand(directory, QStringLiteral("init.sh"));
    // The helper call sends Latin-1: carry the path's UTF-8 bytes one per
    // character, so a directory name beyond Latin-1 reaches the shell intact.
    return QString::fromLatin1(command.toUtf8());
}

void runInitScript()
{
    HelperClient().execShell(initScriptCommand(programDir()));
}

bool biosModelNeedsFglrxRule()
{
    const QString version = HelperClient().getBIOSVersion();
    qCDebug(baseLog).noquote() << "BIOS version:" << version;
    return isFglrxBiosVersion(version);
}

bool isFglrxBiosVersion(const QString &biosVersion)
{
    return biosVersion.contains(QLatin1String("O09KT"), Qt::CaseSensitive);
}
