/*
 * Defines the program-wide values declared in Globals.h and resolves the program and data
 * directories, each of which an override string can redirect.
 */
#include "base/Globals.h"

#include "base/DeploymentSettings.h"

#include <QCoreApplication>

// The deployment default until DeploymentSettings::install() runs.
QString serverBaseUrl = DeploymentSettings().pageBaseUrl();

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
QString dataDirOverride;
}

QString programDir()
{
    return programDirOverride.isEmpty() ? QCoreApplication::applicationDirPath() : programDirOverride;
}

void setProgramDir(const QString &dir)
{
    programDirOverride = dir;
}

QString dataDir()
{
    // With neither override set, both follow the program file's directory; setting only the
    // program directory moves the data folder with it.
    return dataDirOverride.isEmpty() ? programDir() : dataDirOverride;
}

void setDataDir(const QString &dir)
{
    dataDirOverride = dir;
}
