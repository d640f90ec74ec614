/*
 * Builds a removable medium out of mount commands. The constructor mounts a small tmpfs on a
 * temporary staging folder, writes the marker file there when one is given, and makes the mount
 * point along with any missing parent folders. Files always go into the stage, and mount()
 * bind-mounts the stage onto the mount point, so everything staged appears there at once. The
 * destructor undoes this in reverse order: first the bind, then the tmpfs, then the folders the
 * constructor created.
 */
#include "MountedMedium.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {
bool run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments) == 0;
}
}

MountedMedium::MountedMedium(const QString &mountPoint, const QByteArray &marker)
    : m_mountPoint(mountPoint)
    , m_stage(std::make_unique<QTemporaryDir>())
{
    if (!m_stage->isValid())
        return;
    m_stageMounted = run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                   QStringLiteral("-o"), QStringLiteral("size=4m"),
                                                   QStringLiteral("swcmedium"), m_stage->path()});
    if (m_stageMounted && !marker.isNull())
        addFile(QStringLiteral("softcenter/.tal_conf"), marker);
    // Remember the first folder on the way that did not exist, to remove
    // it again.
    QString missing = mountPoint;
    // Walks up until the parent exists; for /media/a/b with only /media present, missing ends as
    // /media/a.
    while (!QFileInfo::exists(QFileInfo(missing).path()))
        missing = QFileInfo(missing).path();
    if (!QFileInfo::exists(mountPoint))
        m_createdFrom = missing;
    QDir().mkpath(mountPoint);
}

MountedMedium::~MountedMedium()
{
    unmount();
    if (m_stageMounted)
        run(QStringLiteral("umount"), {m_stage->path()});
    // Removal waits until the bind is gone, so nothing is deleted through a mount that umount
    // failed to lift.
    if (!m_createdFrom.isEmpty() && !isMounted())
        QDir(m_createdFrom).removeRecursively();
}

bool MountedMedium::isValid() const
{
    return m_stageMounted && QFileInfo(m_mountPoint).isDir();
}

QString MountedMedium::mountPoint() const
{
    return m_mountPoint;
}

bool MountedMedium::addFile(const QString &relativePath, const QByteArray &content)
{
    const QString path = m_stage->filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool MountedMedium::mount()
{
    if (!m_mounted)
        m_mounted = run(QStringLiteral("mount"), {QStringLiteral("--bind"), m_stage->path(), m_mountPoint});
    return m_mounted;
}

bool MountedMedium::unmount()
{
    // A failed umount leaves m_mounted true, so the call returns false; on a medium that was never
    // mounted it returns true.
    if (m_mounted && run(QStringLiteral("umount"), {m_mountPoint}))
        m_mounted = false;
    return !m_mounted;
}

bool MountedMedium::isMounted() const
{
    return m_mounted;
}
