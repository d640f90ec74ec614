/*
 * Reads the shipped name list: names opens listPath, reads at most 1 MiB as UTF-8 and hands it to
 * parse, which drops everything after "#" on each line, splits the rest on whitespace and keeps
 * each name's first occurrence until maxNames are collected.
 */
#include "store/WellKnownApplications.h"

#include "base/Globals.h"

#include <QFile>
#include <QRegularExpression>

QString WellKnownApplications::listPath()
{
    return programDir() + QStringLiteral("/data/well-known-apps.txt");
}

QStringList WellKnownApplications::parse(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList names;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString content = line.section(QLatin1Char('#'), 0, 0);
        for (const QString &name : content.split(blanks, Qt::SkipEmptyParts)) {
            if (names.size() >= maxNames)
                return names;
            if (!names.contains(name))
                names << name;
        }
    }
    return names;
}

QStringList WellKnownApplications::names()
{
    QFile file(listPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(QString::fromUtf8(file.read(1 << 20)));
}
