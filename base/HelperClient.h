#pragma once

#include <QByteArray>
#include <QString>

// The program's calls to the root helper service swcenter-helperd on the
// system bus. Every call is synchronous with a 4000 ms time-out (or the one
// given) and may be made from any thread. Arguments go out as Latin-1, so text that carries
// UTF-8 bytes one per character reaches the helper as the original bytes.
class HelperClient final
{
public:
    static const int callTimeoutMs = 4000;
    // Long enough to hear the helper's real answer to a call that may wait
    // for the user's password (the helper gives up on polkit after five
    // minutes). Only for calls made off the GUI thread.
    static const int answerTimeoutMs = 5 * 60 * 1000 + 15000;

    explicit HelperClient(int timeoutMs = callTimeoutMs);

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
    bool call(const char *method, const QByteArray *argument, QString *reply) const;
    static bool encodeArgument(const QString &text, QByteArray *bytes);

    int m_timeoutMs;
};
