/*
 * Defines the globals the program shares: the window pointer, the server base URL, the mutexes,
 * the database paths, the state flags and the program directory.
 */
#include "app/Globals.h"

#include <QCoreApplication>

MainWindow *mainWindow = nullptr;
#ifndef SWC_SERVER_ORIGIN
#define SWC_SERVER_ORIGIN "http://softcenter.swcenter.local:82"
#endif
QString serverBaseUrl = QStringLiteral("%1/softcenter_new").arg(QStringLiteral(SWC_SERVER_ORIGIN));

QMutex dbMutex;
QMutex aptCacheMutex;
QMutex configMutex;

QString catalogueDbPath;
QString categoryDbPath;

qint16 offlineState = -1;
qint16 netState = -1;
bool bFglrxMachine = false;
bool bFglrxUpgrade = false;
bool aptReady = false;

bool bCreateDesktop = false;
bool bAutoUpdate = false;

namespace {
QString programDirOverride;
}

// An empty override, which is the default, falls back to the executable's directory.
QString programDir()
{
    return programDirOverride.isEmpty() ? QCoreApplication::applicationDirPath() : programDirOverride;
}

void setProgramDir(const QString &dir)
{
    programDirOverride = dir;
}
