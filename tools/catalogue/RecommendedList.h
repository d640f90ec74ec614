#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The packages a generated catalogue recommends (recommend = 1): one
// package name a line; blank lines and lines starting with '#' are
// skipped. The list ships as data/recommended.txt in the program
// directory, so a deployment replaces it without rebuilding the tool.
class RecommendedList final
{
public:
    // The file to use: `explicitFile` when given; else <programdir>/data/
    // recommended.txt when it exists; else the copy beside the tool (the
    // build's program directory, or the installed one). Empty if none.
    static QString locate(const QString &explicitFile, const QString &programDir);

    // False with a message in error() when the file cannot be read.
    bool read(const QString &path);
    bool contains(const QString &package) const;
    int size() const;
    QString error() const;

private:
    QSet<QString> m_names;
    QString m_error;
};
