/*
 * Runs check_repository.sh from the program directory on this object's own thread. When the script
 * exits normally with code 0, run() passes its standard output to the repository manager and emits
 * updateRepo(). The script gets the repository host as SWC_REPO_HOST, added to the inherited
 * environment. The default constructor takes the directory from programDir() and the host from the
 * current deployment settings.
 */
#include "repo/RepoSwitch.h"

#include "base/DeploymentSettings.h"
#include "base/Globals.h"
#include "repo/RepoLog.h"

#include <QDebug>
#include <QProcess>
#include <QProcessEnvironment>

RepoSwitch::RepoSwitch(QObject *parent)
    : RepoSwitch(programDir(), DeploymentSettings::current().repositoryHost, parent)
{
}

RepoSwitch::RepoSwitch(const QString &directory, const QString &repositoryHost, QObject *parent)
    : QThread(parent)
    , m_directory(directory)
    , m_repositoryHost(repositoryHost)
{
}

RepoSwitch::~RepoSwitch()
{
    // Blocks until run() has returned, so the thread object is never destroyed while the script or
    // the manager call is still running.
    wait();
}

bool RepoSwitch::checkRepository(QString *sourceText) const
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SWC_REPO_HOST"), m_repositoryHost);
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("bash"), {m_directory + QStringLiteral("/check_repository.sh")});
    // The script only reads two small files; a limit still keeps a broken
    // one from holding this thread for ever.
    if (!script.waitForFinished(scriptTimeoutMs)) {
        script.kill();
        // Gives the killed process up to a second to end before the error is logged and the thread
        // gives up.
        script.waitForFinished(1000);
        qCDebug(repoLog) << "check_repository.sh did not finish:" << script.errorString();
        return false;
    }
    // A crash or any nonzero exit code means no list text is handed on.
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return false;
    const QByteArray output = script.readAllStandardOutput();
    // Only the text before the first NUL byte, if there is one, is taken as the list text.
    const int nul = output.indexOf('\0');
    *sourceText = QString::fromUtf8(nul < 0 ? output : output.left(nul));
    return true;
}

void RepoSwitch::run()
{
    QString sourceText;
    if (!checkRepository(&sourceText))
        return;
    m_repoManager.repoManage(sourceText);
    emit updateRepo();
}
