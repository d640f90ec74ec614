#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>

// Program-wide values shared by the subsystems. The mutexes are
// non-recursive: never call a store while holding dbMutex, never touch the
// package cache without aptCacheMutex, never read a settings switch without
// configMutex.

extern QString serverBaseUrl;           // publishing server, "<origin>/softcenter_new"

extern QMutex dbMutex;                  // around every store operation
extern QMutex aptCacheMutex;            // around every use of the package cache
extern QMutex configMutex;              // around the settings switches

extern QString catalogueDbPath;         // file behind db2_connection after a source switch
extern QString categoryDbPath;          // file behind db3_connection after a source switch

extern qint16 offlineState;             // 0 online, 1 local repository, -1 offline
extern qint16 netState;                 // 0 connected, -1 disconnected
extern bool bFglrxMachine;              // machine model that needs the fglrx rule
extern bool bFglrxUpgrade;              // an fglrx upgrade was asked for by a page
extern bool aptReady;                   // the package cache could be built

extern bool bCreateDesktop;             // settings: desktop shortcut after install
extern bool bAutoUpdate;                // settings: offer the program's own update

// The directory of the program file; every relative path resolves against it.
QString programDir();
// Points programDir() elsewhere; for running the program's parts in-process
// against a temporary program directory.
void setProgramDir(const QString &dir);
// The folder of the user's own files (databases, settings, icons, catalogue
// upgrades): the program directory itself unless start-up chose a per-user
// data folder (app/UserDataFolder.h).
QString dataDir();
// Points dataDir() at a folder of its own; empty: follow programDir().
void setDataDir(const QString &dir);
