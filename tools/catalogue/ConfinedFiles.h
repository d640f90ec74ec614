#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Files read from the system on the tool's behalf, kept inside a few
// directory trees: a path counts only when it resolves, through any
// symlinks, to a regular file inside one of the roots, so a link in an icon
// theme or a desktop entry cannot make the tool read (and copy into the
// program directory) a file from elsewhere.
class ConfinedFiles final
{
public:
    explicit ConfinedFiles(const QStringList &roots = QStringList());

    // The canonical path of `path` when it is allowed, else empty.
    QString resolve(const QString &path) const;
    // Reads an allowed file of at most maxBytes bytes; false otherwise.
    bool read(const QString &path, qint64 maxBytes, QByteArray &content) const;

private:
    QStringList m_roots; // canonical, each ending with '/'
};
