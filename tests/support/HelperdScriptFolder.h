#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The script folder of swcenter-helperd's test build (SWC_HELPERD_SCRIPT_DIR),
// made like the installed one (folder and scripts mode 755) and filled with
// copies of the shipped scripts, which a test may replace with stand-ins.
class HelperdScriptFolder final
{
public:
    // Creates the folder (and its parents) and copies the shipped scripts in.
    static bool fill(const QString &folder);
    static bool writeScript(const QString &folder, const QString &name, const QByteArray &content);
    // Puts the shipped script of that name back.
    static bool restoreScript(const QString &folder, const QString &name);

    // Every polkit action of the service, for a stand-in that allows all.
    static QStringList allActions();
    // Lets everybody pass through (not list) a folder, as everybody may pass
    // the folders above the installed script folder: scripts run with a
    // user's rights must reach theirs.
    static bool letEverybodyThrough(const QString &folder);
};
