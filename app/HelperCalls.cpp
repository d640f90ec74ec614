/*
 * Runs the program's init script and decides the fglrx rule from the BIOS version, both through
 * HelperClient.
 */
#include "app/HelperCalls.h"

#include "app/Globals.h"
#include "app/HelperClient.h"
#include "app/ShellQuote.h"

#include <QDebug>

QString initScriptCommand(const QString &directory)
{
    return QStringLiteral("sh ") + shellQuote(directory + QStringLiteral("/init.sh"));
}

void runInitScript()
{
    HelperClient().execShell(initScriptCommand(programDir()));
}

bool biosModelNeedsFglrxRule()
{
    const QString version = HelperClient().getBIOSVersion();
    qDebug().noquote() << "BIOS version:" << version;
    return isFglrxBiosVersion(version);
}

bool isFglrxBiosVersion(const QString &biosVersion)
{
    // A case-sensitive substring test: a version that holds the marker anywhere, in the same case,
    // matches.
    return biosVersion.contains(QLatin1String("O09KT"), Qt::CaseSensitive);
}
