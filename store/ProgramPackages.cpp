/*
 * Gathers the protected package names into one set, from the list file beside the program and from
 * an environment variable, both parsed by parse.
 */
#include "store/ProgramPackages.h"

#include "base/Globals.h"

#include <QFile>
#include <QRegularExpression>

namespace {
const char kExtraVariable[] = "SWC_PROGRAM_PACKAGES";
}

QString ProgramPackages::listPath()
{
    return programDir() + QStringLiteral("/data/program-packages.list");
}

QSet<QString> ProgramPackages::parse(const QString &text)
{
    QSet<QString> names;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Text after the first # is dropped, so "apt python3 # tools" gives apt and python3.
        const QString content = line.section(QLatin1Char('#'), 0, 0);
        for (const QString &name : content.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            names.insert(name);
    }
    return names;
}

QSet<QString> ProgramPackages::names(bool *ok)
{
    QFile file(listPath());
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    QSet<QString> names = opened ? parse(QString::fromUtf8(file.readAll())) : QSet<QString>();
    QString extra = QString::fromLocal8Bit(qgetenv(kExtraVariable));
    // Commas become blanks, so "a,b c" yields three names.
    extra.replace(QLatin1Char(','), QLatin1Char(' '));
    names.unite(parse(extra));
    return names;
}
