#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Writes the icon files <images>/<package>/icon in two steps: stage() puts
// each new icon beside its final name, commit() renames them all into
// place. Until commit() the old icons stay untouched, so a run that fails
// (or is discarded because the catalogue could not be written) leaves them
// as they were; each rename replaces one file in one step.
class IconStaging final
{
public:
    enum class Result { Staged, Unchanged, Refused, Failed };

    explicit IconStaging(const QString &imagesDir);
    ~IconStaging();
    IconStaging(const IconStaging &) = delete;
    IconStaging &operator=(const IconStaging &) = delete;

    // A package name that is safe as one folder name below the images folder.
    static bool isSafeFolderName(const QString &package);

    // True when the package's icon file holds exactly `content`.
    bool isCurrent(const QString &package, const QByteArray &content) const;
    Result stage(const QString &package, const QByteArray &png);
    bool commit();
    void discard();
    QString error() const;
    QStringList warnings() const;

private:
    struct Staged
    {
        QString temporary;
        QString target;
    };
    bool prepareImagesDir();
    QString packageFolder(const QString &package);
    static bool sameContent(const QString &path, const QByteArray &content);

    QString m_imagesDir;
    bool m_imagesDirReady = false;
    QVector<Staged> m_staged;
    QStringList m_createdFolders;
    QString m_error;
    QStringList m_warnings;
};
