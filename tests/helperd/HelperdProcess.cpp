/*
 * Runs the test build of the helper daemon as a child process inside a temporary folder that the
 * constructor lays out first: a script folder, an empty sources.list.d, and a bin folder holding a
 * dmidecode shell script. start() passes those paths in environment variables, puts bin first on
 * PATH and then polls the system bus until the service name appears. The service's merged output
 * goes to helperd.log, which output() and waitForOutput() read again from disk on every call.
 * Timeouts and the script folder are read only by start(), so they must be set before it.
 */
#include "HelperdProcess.h"

#include "ChildProcess.h"
#include "HelperdScriptFolder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {
// Written as bin/dmidecode; it prints dmidecode.out from its own folder, so setDmidecodeOutput()
// changes what it prints without the script being rewritten.
const char kDmidecodeStandIn[] =
    "#!/bin/sh\n"
    "# Stand-in for dmidecode: prints what the test put beside it.\n"
    "cat \"$(dirname \"$0\")/dmidecode.out\"\n";
} // namespace

HelperdProcess::HelperdProcess()
    : m_scriptFolder(m_dir.filePath(QStringLiteral("scripts")))
{
    HelperdScriptFolder::letEverybodyThrough(m_dir.path());
    // writeScript() and restoreScript() later change single files in this folder; start() hands
    // the folder to the service, so setScriptFolder() must come before start().
    HelperdScriptFolder::fill(m_scriptFolder);
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("sources.list.d"));
    root.mkpath(QStringLiteral("bin"));
    // filePath() resolves against m_dir, so the script lands in the same bin folder that start()
    // puts first on PATH.
    const QString standIn = filePath(QStringLiteral("bin/dmidecode"));
    writeFile(standIn, kDmidecodeStandIn);
    // Mode 755: without the execute bits a PATH lookup of dmidecode would pass over this file.
    QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                       | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                       | QFile::ExeOther);
    // An empty dmidecode.out makes the script print nothing until a test sets its output;
    // writeFile() truncates, so each later call replaces the text rather than appending to it.
    setDmidecodeOutput(QByteArray());
}

HelperdProcess::~HelperdProcess()
{
    // Stops the child while m_dir still exists, since members are destroyed only after the
    // destructor body.
    stop();
}

bool HelperdProcess::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SWC_HELPERD_NETWORK_LIST"), networkList());
    env.insert(QStringLiteral("SWC_HELPERD_LOCAL_LIST"), localList());
    env.insert(QStringLiteral("SWC_HELPERD_DISK_DEVICE"), diskDevice());
    env.insert(QStringLiteral("SWC_HELPERD_SCRIPT_DIR"), m_scriptFolder);
    // removeAptlist.sh works on the test's list folder, never /etc/apt.
    env.insert(QStringLiteral("SWC_APT_SOURCES_DIR"), listFolder());
    // A value of 0 or less removes any inherited variable instead of passing 0, so the service
    // keeps its own default.
    if (m_checkTimeoutMs > 0)
        env.insert(QStringLiteral("SWC_HELPERD_CHECK_TIMEOUT_MS"), QString::number(m_checkTimeoutMs));
    else
        env.remove(QStringLiteral("SWC_HELPERD_CHECK_TIMEOUT_MS"));
    if (m_scriptTimeoutMs > 0)
        env.insert(QStringLiteral("SWC_HELPERD_SCRIPT_TIMEOUT_MS"), QString::number(m_scriptTimeoutMs));
    else
        env.remove(QStringLiteral("SWC_HELPERD_SCRIPT_TIMEOUT_MS"));
    // Prepending bin makes dmidecode resolve to the script before any system copy; for example a
    // PATH of /usr/bin becomes <temp>/bin:/usr/bin.
    env.insert(QStringLiteral("PATH"),
               filePath(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    m_process.setProcessEnvironment(env);
    // Into a file rather than a pipe: a test blocked in a bus call cannot
    // drain a pipe, and a full pipe would stall the service.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The default open mode truncates, so each start() begins an empty log and output positions
    // taken before a restart no longer apply.
    m_process.setStandardOutputFile(filePath(QStringLiteral("helperd.log")));
    m_process.setWorkingDirectory(m_dir.path());
    startEndingWithTest(m_process, QStringLiteral(SWC_HELPERD_TEST_BINARY), QStringList());
    // A child that has not launched within 5 s fails start() without polling the bus.
    if (!m_process.waitForStarted(5000))
        return false;

    QDBusConnectionInterface *bus = QDBusConnection::systemBus().interface();
    QElapsedTimer timer;
    timer.start();
    // Polls every 20 ms for up to 10 s; the loop also ends when the child stops running, so a
    // service that exits early fails start() at once.
    while (timer.elapsed() < 10000 && m_process.state() == QProcess::Running) {
        // A running process may not answer calls yet; only the name registered on the bus counts
        // as ready.
        if (bus->isServiceRegistered(QStringLiteral("org.polkit.orbsoftwarecenter")))
            return true;
        QThread::msleep(20);
    }
    return false;
}

void HelperdProcess::setCheckTimeout(int milliseconds)
{
    m_checkTimeoutMs = milliseconds;
}

void HelperdProcess::setScriptTimeout(int milliseconds)
{
    m_scriptTimeoutMs = milliseconds;
}

void HelperdProcess::stop()
{
    stopChildProcess(m_process);
}

bool HelperdProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QString HelperdProcess::listFolder() const
{
    return filePath(QStringLiteral("sources.list.d"));
}

QString HelperdProcess::networkList() const
{
    return filePath(QStringLiteral("sources.list.d/network-zudarivodidaravuz.list"));
}

QString HelperdProcess::localList() const
{
    return filePath(QStringLiteral("sources.list.d/local-zudarivodidaravuz.list"));
}

QString HelperdProcess::diskDevice() const
{
    return filePath(QStringLiteral("sda"));
}

QString HelperdProcess::scriptFolder() const
{
    return m_scriptFolder;
}

void HelperdProcess::setScriptFolder(const QString &folder)
{
    m_scriptFolder = folder;
}

bool HelperdProcess::writeScript(const QString &name, const QByteArray &content) const
{
    return HelperdScriptFolder::writeScript(m_scriptFolder, name, content);
}

bool HelperdProcess::restoreScript(const QString &name) const
{
    return HelperdScriptFolder::restoreScript(m_scriptFolder, name);
}

QString HelperdProcess::filePath(const QString &relative) const
{
    return m_dir.filePath(relative);
}

bool HelperdProcess::setDmidecodeOutput(const QByteArray &output) const
{
    return writeFile(filePath(QStringLiteral("bin/dmidecode.out")), output);
}

// Reads the whole log again every 20 ms and searches from `from`. A caller can pass
// output().size() taken before an action so that older matching text is ignored. Even with a
// timeout of 0 the log is checked at least once.
bool HelperdProcess::waitForOutput(const QString &text, int from, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (output().indexOf(text, from) < 0) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

QString HelperdProcess::output()
{
    // Decoded as UTF-8 on each call, so positions are QString indices, the unit waitForOutput()
    // takes for `from`; a missing log gives an empty string.
    return QString::fromUtf8(readFile(filePath(QStringLiteral("helperd.log"))));
}

QByteArray HelperdProcess::readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file yields an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool HelperdProcess::writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // True only when every byte was written; empty content still opens and truncates the file and
    // returns true.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}
