#include "repo/RepoManager.h"

#include "base/HelperClient.h"

RepoManager::RepoManager(QObject *parent)
    : QObject(parent)
{
}

QString RepoManager::repoManage(const QString &source, int timeoutMs) const
{
    // The helper call sends Latin-1; a mount path beyond Latin-1 reaches the
    // list file as its UTF-8 bytes.
    return HelperClient(timeoutMs).repoManage(QString::fromLatin1(source.toUtf8()));
}
