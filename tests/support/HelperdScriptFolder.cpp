/*
 * Prepares the helper service's script folder for tests. fill creates the folder with mode 755 and
 * copies each shipped script into it through restoreScript. restoreScript reads the source-tree
 * copy and hands it to writeScript, which deletes any old file first and gives the new one mode
 * 755. A test can therefore swap in its own script with writeScript and later put the shipped one
 * back.
 */
#include "HelperdScriptFolder.h"

#include <QDir>
#include <QFile>

namespace {
const char *const kServiceScripts[] = {"init.sh", "removeAptlist.sh", "shortcut.sh",
                                       "rmshortcut.sh", "shortcut-common.sh"};

// Mode 755: everybody may read and run, only the owner may write.
const QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                     | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                     | QFile::ExeOther;
} // namespace

bool HelperdScriptFolder::fill(const QString &folder)
{
    bool ok = QDir().mkpath(folder) && QFile::setPermissions(folder, kExecutable);
    for (const char *script : kServiceScripts)
        ok = restoreScript(folder, QString::fromLatin1(script)) && ok;
    return ok;
}

bool HelperdScriptFolder::writeScript(const QString &folder, const QString &name,
                                      const QByteArray &content)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile::remove(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
        && file.setPermissions(kExecutable);
}

bool HelperdScriptFolder::restoreScript(const QString &folder, const QString &name)
{
    QFile shipped(QStringLiteral(SWC_SOURCE_DIR "/program/files/") + name);
    return shipped.open(QIODevice::ReadOnly) && writeScript(folder, name, shipped.readAll());
}

QStringList HelperdScriptFolder::allActions()
{
    return {QStringLiteral("org.polkit.orbsoftwarecenter.repoManage"),
            QStringLiteral("org.polkit.orbsoftwarecenter.shortcut"),
            QStringLiteral("org.polkit.orbsoftwarecenter.init"),
            QStringLiteral("org.polkit.orbsoftwarecenter.machineInfo")};
}

bool HelperdScriptFolder::letEverybodyThrough(const QString &folder)
{
    // Mode 711: the owner keeps full rights, while group and others may only traverse the folder.
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                             | QFile::ExeGroup | QFile::ExeOther);
}
