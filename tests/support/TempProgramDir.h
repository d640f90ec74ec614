#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A throw-away copy of the staged program directory (binary, pages,
// scripts, settings file), so a test can run the real program, change its
// files and look at the databases it writes without touching the build.
class TempProgramDir final
{
public:
    // withFiles: copy the staged files; otherwise only the binary is copied.
    explicit TempProgramDir(bool withFiles = true);

    bool isValid() const;
    QString path() const;
    QString filePath(const QString &relative) const;
    QString programPath() const;

    bool writeFile(const QString &relative, const QByteArray &content) const;
    bool removeFile(const QString &relative) const;

    // The folder that the staged program directory lives in.
    static QString stagedDir();

private:
    static bool copyTree(const QString &from, const QString &to);

    QTemporaryDir m_dir;
    bool m_valid = false;
};
