#pragma once

#include <QString>
#include <QStringList>

// The command lines execShell accepts, and the helper calls made while the
// main window is built.

// "sh '<D>/<script>' 'ARG'...": the only form of command line the helper
// service carries out (with its own copy of the script; D only names the
// program directory). Every part is quoted with shellQuote(). Plain text:
// convert it for HelperClient as initScriptCommand() does.
QString helperScriptCommand(const QString &directory, const QString &script,
                            const QStringList &arguments = QStringList());

// "sh <D/init.sh>" with the path quoted as one argument; D is the directory
// given, normally the program directory. The text is ready for
// HelperClient: its UTF-8 bytes are carried one per character.
QString initScriptCommand(const QString &directory);

// Runs the program directory's init.sh as root through the helper; the
// reply does not matter.
void runInitScript();

// The BIOS model test: asks the helper for the BIOS version, writes it to
// the debug output and tells whether this machine model needs the fglrx rule
// (the value for bFglrxMachine).
bool biosModelNeedsFglrxRule();

// True when a BIOS version names the model that needs the fglrx rule.
bool isFglrxBiosVersion(const QString &biosVersion);
