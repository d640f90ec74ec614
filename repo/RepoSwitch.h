#pragma once

#include "repo/RepoManager.h"

#include <QString>
#include <QThread>

// Asks check_repository.sh whether the network source must be written
// again and, when it says so, hands its output to the helper and emits
// updateRepo() so the package lists are refreshed.
class RepoSwitch : public QThread
{
    Q_OBJECT

public:
    static const int scriptTimeoutMs = 60000;

    // directory: where check_repository.sh lives; repositoryHost goes to
    // the script as SWC_REPO_HOST.
    explicit RepoSwitch(QObject *parent = nullptr);
    RepoSwitch(const QString &directory, const QString &repositoryHost, QObject *parent = nullptr);
    ~RepoSwitch() override;

    // The script's decision: true and the new list text when one is due.
    bool checkRepository(QString *sourceText) const;

signals:
    void updateRepo();

protected:
    void run() override;

private:
    RepoManager m_repoManager;
    QString m_directory;
    QString m_repositoryHost;
};
