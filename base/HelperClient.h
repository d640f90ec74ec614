#pragma once

#include <QByteArray>
#include <QString>

// The program's calls to the root helper service swcenter-helperd on the
// system bus. Every call is synchronous with a 4000 ms time-out and may be
// made from any thread. Arguments go out as Latin-1, so text that carries
// UTF-8 bytes one per character reaches the helper as the original bytes.
class HelperClient final
{
public:
    static const int callTimeoutMs = 4000;

    // Replace a source list; "yes", or "no" when it failed or the call did.
    QString repoManage(const QString &sourceListText) const;
    // Have the helper run one of its own scripts; "yes", or "no" when it
    // refused the line, the script failed or exited non-zero, or the call
    // failed. Only the lines helperScriptCommand() builds are accepted.
    QString execShell(const QString &commandLine) const;
    // The BIOS version word; empty when the call failed.
    QString getBIOSVersion() const;
    // The first disk's serial number; empty when the call failed.
    QString getDiskSerialNum() const;

private:
    static bool call(const char *method, const QByteArray *argument, QString *reply);
    static bool encodeArgument(const QString &text, QByteArray *bytes);
};
