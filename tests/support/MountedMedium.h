#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real medium for the media watch (root only): a tmpfs filled first in a
// staging folder (with the repository marker when one is given, and any
// files added before mount()) and then bind-mounted at its mount point in
// one step, the way an automounter makes a filled stick appear. The
// destructor unmounts and removes the folders it made.
class MountedMedium final
{
public:
    // marker: the content of softcenter/.tal_conf; a null array: no marker.
    MountedMedium(const QString &mountPoint, const QByteArray &marker);
    ~MountedMedium();

    bool isValid() const;
    QString mountPoint() const;
    // Puts a file on the medium (before or after mounting).
    bool addFile(const QString &relativePath, const QByteArray &content);

    bool mount();
    bool unmount();
    bool isMounted() const;

private:
    QString m_mountPoint;
    QString m_createdFrom; // the highest folder this medium created
    std::unique_ptr<QTemporaryDir> m_stage;
    bool m_stageMounted = false;
    bool m_mounted = false;
};
