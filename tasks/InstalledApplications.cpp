/*
 * Reads desktop entries of installed applications and turns their "Exec" values into argument
 * lists, and back into command text, so a command can be matched and started without a shell.
 * parseExec undoes the string escapes (unescapeString), then parseCommand splits the arguments
 * with readQuoted and readPlain. commandText writes the same list back in a form parseCommand
 * reads as equal. Entry paths come either from a package's file list or from a walk of the XDG
 * applications folders. isApplicationEntryPath filters them, readEntry reads them, and ownersOf
 * asks dpkg-query -S which packages own them. Lists are sorted, so the first entry in path order
 * wins.
 */
#include "tasks/InstalledApplications.h"

#include "tasks/DesktopShortcuts.h"
#include "tasks/TasksLog.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// Entry files larger than 256 KiB are not read.
const qint64 kMaxEntryBytes = 256 * 1024;
// dpkg-query gets a minute to answer for all paths at once.
const int kDpkgTimeoutMs = 60000;

// Characters that may stand in an argument only when it is quoted.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // Control characters below 0x20 and DEL count as reserved too, besides the listed ones.
    return reserved.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// Inside double quotes these four are written with a backslash before them.
bool isQuotedEscape(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\');
}

bool isFieldCode(QChar c)
{
    static const QString codes = QStringLiteral("fFuUickdDnNvm");
    return codes.contains(c);
}

// The string escapes of a desktop entry value (\s \n \t \r \\); any other
// backslash stays for the argument rules.
QString unescapeString(const QString &value)
{
    // Only the five escapes are turned into characters: "a\sb" gives "a b". "\$" stays as two
    // characters for readQuoted, and a trailing lone backslash is kept.
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(i + 1);
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else {
            // An unknown escape keeps its backslash. The loop then reads the next character on its
            // own, so "\\$" gives "\$".
            out += c;
            continue;
        }
        // Skips the escaped letter, which was already written out.
        ++i;
    }
    return out;
}

bool refuse(QString *reason, const QString &why)
{
    // A reason pointer may be null; the refusal is still returned as false.
    if (reason)
        *reason = why;
    return false;
}

// One quoted argument starting after its opening quote at *i; *i ends
// after the closing quote.
bool readQuoted(const QString &text, int *i, QString *argument, QString *reason)
{
    for (; *i < text.size(); ++*i) {
        const QChar c = text.at(*i);
        if (c == QLatin1Char('"')) {
            ++*i;
            // After the closing quote, only a blank or the end may follow: "\"a\"b" is refused.
            if (*i < text.size() && text.at(*i) != QLatin1Char(' '))
                return refuse(reason, QStringLiteral("quotes around part of an argument"));
            return true;
        }
        if (c == QLatin1Char('\\')) {
            if (*i + 1 >= text.size() || !isQuotedEscape(text.at(*i + 1)))
                return refuse(reason, QStringLiteral("a backslash that escapes nothing inside quotes"));
            *argument += text.at(++*i);
        } else if (c == QLatin1Char('%')) {
            // "%%" inside quotes gives one "%". Any other "%" in quotes is refused.
            if (*i + 1 >= text.size() || text.at(*i + 1) != QLatin1Char('%'))
                return refuse(reason, QStringLiteral("a field code inside quotes"));
            *argument += c;
            ++*i;
        } else {
            *argument += c;
        }
    }
    return refuse(reason, QStringLiteral("an unterminated quote"));
}

// One plain argument starting at *i; *i ends at the blank after it. A field
// code is left out, and *hadCode tells that there was one.
bool readPlain(const QString &text, int *i, QString *argument, bool *hadCode, QString *reason)
{
    *hadCode = false;
    // Stops at a blank and leaves *i on it, so parseCommand skips the blank. A tab is reserved, so
    // it is refused rather than splitting arguments.
    for (; *i < text.size() && text.at(*i) != QLatin1Char(' '); ++*i) {
        const QChar c = text.at(*i);
        if (c == QLatin1Char('%')) {
            // A "%" at the end has a null next character. That is no field code, so a trailing "%"
            // is refused as unknown.
            const QChar next = *i + 1 < text.size() ? text.at(*i + 1) : QChar();
            if (next == QLatin1Char('%'))
                *argument += c;
            else if (isFieldCode(next))
                *hadCode = true;
            else
                return refuse(reason, QStringLiteral("an unknown field code"));
            // Together with the loop's ++*i, this passes both the "%" and the code letter.
            ++*i;
        } else if (isReserved(c)) {
            return refuse(reason, QStringLiteral("a reserved character outside quotes"));
        } else {
            *argument += c;
        }
    }
    return true;
}

} // namespace

bool InstalledApplications::parseExec(const QString &value, QStringList *arguments, QString *reason)
{
    return parseCommand(unescapeString(value), arguments, reason);
}

bool InstalledApplications::parseCommand(const QString &command, QStringList *arguments, QString *reason)
{
    QStringList parsed;
    int i = 0;
    while (i < command.size()) {
        if (command.at(i) == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        QString argument;
        if (command.at(i) == QLatin1Char('"')) {
            ++i;
            if (!readQuoted(command, &i, &argument, reason))
                return false;
            parsed << argument;
            continue;
        }
        bool hadCode = false;
        if (!readPlain(command, &i, &argument, &hadCode, reason))
            return false;
        // An argument that was nothing but a field code goes away whole.
        if (!argument.isEmpty() || !hadCode)
            parsed << argument;
    }
    // Refuses an empty command, one that was only field codes ("%f"), and an empty quoted program
    // ("\"\" x").
    if (parsed.isEmpty() || parsed.first().isEmpty())
        return refuse(reason, QStringLiteral("no program"));
    if (arguments)
        *arguments = parsed;
    return true;
}

// Doubling "%" first lets parseCommand read "%%" back as one "%". An empty word, or one with a
// reserved character, is quoted whole, with the four quote escapes backslashed. ["my app","50%"]
// gives "\"my app\" 50%%".
QString InstalledApplications::commandText(const QStringList &arguments)
{
    QStringList words;
    for (const QString &argument : arguments) {
        QString word = argument;
        word.replace(QLatin1Char('%'), QStringLiteral("%%"));
        const bool plain = !word.isEmpty() && std::none_of(word.cbegin(), word.cend(), isReserved);
        if (plain) {
            words << word;
            continue;
        }
        QString quoted;
        for (const QChar c : word) {
            if (isQuotedEscape(c))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        words << QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    return words.join(QLatin1Char(' '));
}

bool InstalledApplications::readEntry(const QString &path, Application *application)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEntryBytes)
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QHash<QString, QString> keys;
    bool inEntryGroup = false;
    bool seenEntryGroup = false;
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        // Groups before "[Desktop Entry]" are skipped. The first header after it ends the reading.
        if (line.startsWith(QLatin1Char('['))) {
            if (seenEntryGroup)
                break; // only the first group counts
            inEntryGroup = line == QLatin1String("[Desktop Entry]");
            seenEntryGroup = inEntryGroup;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // Lines outside the group, comments, and lines without "=" are ignored.
        if (!inEntryGroup || line.startsWith(QLatin1Char('#')) || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first value of a key wins. The value is everything after the first "=" of the raw
        // line, trimmed.
        if (!keys.contains(key))
            keys.insert(key, rawLine.mid(rawLine.indexOf(QLatin1Char('=')) + 1).trimmed());
    }
    // Only exactly "Application" is accepted.
    if (keys.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return false;
    Application found;
    // A missing Exec is an empty value, which parseCommand refuses as "no program".
    if (!parseExec(keys.value(QStringLiteral("Exec")), &found.arguments))
        return false;
    found.entryPath = path;
    // The working folder is unescaped but not split into arguments.
    found.workingDir = unescapeString(keys.value(QStringLiteral("Path")));
    // Only the literal "true" hides an entry.
    found.displayed = keys.value(QStringLiteral("NoDisplay")) != QLatin1String("true")
        && keys.value(QStringLiteral("Hidden")) != QLatin1String("true");
    if (application)
        *application = found;
    return true;
}

QStringList InstalledApplications::applicationDirs()
{
    // An unset or empty XDG_DATA_DIRS uses the default pair. Relative entries are skipped.
    // "/usr/share/:/usr/share" yields one "/usr/share/applications", because cleanPath makes the
    // two equal.
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share/:/usr/share/");
    QStringList dirs;
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(dir))
            continue;
        const QString applications = QDir::cleanPath(dir + QStringLiteral("/applications"));
        if (!dirs.contains(applications))
            dirs << applications;
    }
    return dirs;
}

bool InstalledApplications::isApplicationEntryPath(const QString &path)
{
    // A path whose cleaned form differs is refused, such as one with ".." or "//". So the prefix
    // test below judges the real location, and the added "/" keeps "/usr/share/applications-x"
    // from matching.
    if (!path.endsWith(QLatin1String(".desktop")) || QDir::cleanPath(path) != path)
        return false;
    const QStringList dirs = applicationDirs();
    return std::any_of(dirs.cbegin(), dirs.cend(),
                       [&](const QString &dir) { return path.startsWith(dir + QLatin1Char('/')); });
}

QList<InstalledApplications::Application> InstalledApplications::applicationsOf(const QStringList &paths)
{
    QList<Application> applications;
    for (const QString &path : paths) {
        Application application;
        if (readEntry(path, &application))
            applications << application;
    }
    return applications;
}

QString InstalledApplications::preferredCommand(const QList<Application> &applications)
{
    // The first displayed entry in the given order wins; hidden ones never give a command.
    for (const Application &application : applications) {
        if (application.displayed)
            return commandText(application.arguments);
    }
    return QString();
}

QString InstalledApplications::commandOf(const QString &packageName)
{
    QStringList paths;
    for (const QString &path : DesktopShortcuts::packageDesktopFiles(packageName)) {
        if (isApplicationEntryPath(path))
            paths << path;
    }
    // Sorting makes "first entry in path order" the same on every call.
    paths.sort();
    return preferredCommand(applicationsOf(paths));
}

QHash<QString, QString> InstalledApplications::commandsOfInstalledPackages()
{
    const QStringList paths = entriesUnderApplicationDirs();
    // One dpkg-query for every entry found, instead of one per package.
    const QHash<QString, QStringList> owners = ownersOf(paths);
    QHash<QString, QString> commands;
    for (const QString &path : paths) {
        const QStringList packages = owners.value(path);
        Application application;
        if (packages.isEmpty() || !readEntry(path, &application) || !application.displayed)
            continue;
        for (const QString &package : packages) {
            // A package owning several displayed entries keeps the command of its first one in
            // path order.
            if (!commands.contains(package))
                commands.insert(package, commandText(application.arguments));
        }
    }
    return commands;
}

bool InstalledApplications::findByCommand(const QString &command, Application *application)
{
    QStringList wanted;
    if (!parseCommand(command, &wanted))
        return false;
    QList<Application> matches;
    QStringList matchPaths;
    for (const Application &candidate : applicationsOf(entriesUnderApplicationDirs())) {
        // Whole argument lists must be equal; a command that is a prefix of an entry's command
        // does not match.
        if (candidate.arguments == wanted) {
            matches << candidate;
            matchPaths << candidate.entryPath;
        }
    }
    if (matches.isEmpty())
        return false;
    // Ownership is asked only for the matches, and the first owned match in path order is
    // returned.
    const QHash<QString, QStringList> owners = ownersOf(matchPaths);
    for (const Application &match : matches) {
        if (!owners.value(match.entryPath).isEmpty()) {
            if (application)
                *application = match;
            return true;
        }
    }
    return false;
}

bool InstalledApplications::findForPackage(const QString &packageName, const QString &command,
                                           Application *application)
{
    QStringList paths;
    for (const QString &path : DesktopShortcuts::packageDesktopFiles(packageName)) {
        if (isApplicationEntryPath(path))
            paths << path;
    }
    paths.sort();
    const QList<Application> applications = applicationsOf(paths);
    QStringList wanted;
    // An unparsable command matches nothing, and the first displayed entry is used instead.
    const bool parsed = parseCommand(command, &wanted);
    const Application *chosen = nullptr;
    for (const Application &candidate : applications) {
        // An exact match ends the search, even after a displayed fallback was chosen. chosen
        // points into applications, which lives until the return.
        if (parsed && candidate.arguments == wanted) {
            chosen = &candidate;
            break;
        }
        if (!chosen && candidate.displayed)
            chosen = &candidate;
    }
    if (!chosen)
        return false;
    if (application)
        *application = *chosen;
    return true;
}

bool InstalledApplications::start(const Application &application)
{
    if (application.arguments.isEmpty())
        return false;
    // The entry's folder is passed only if it is an existing folder; otherwise none is passed.
    const QString workingDir = QFileInfo(application.workingDir).isDir() ? application.workingDir : QString();
    // The first argument is the program and the rest go to it as they are; no shell reads them.
    return QProcess::startDetached(application.arguments.first(), application.arguments.mid(1), workingDir);
}

QHash<QString, QStringList> InstalledApplications::ownersOf(const QStringList &paths)
{
    // dpkg-query takes an argument with glob characters as a pattern; an
    // entry named so is not looked up at all.
    QStringList literal;
    for (const QString &path : paths) {
        if (path.startsWith(QLatin1Char('/')) && !path.contains(QRegularExpression(QStringLiteral("[*?\\[\\]\\\\]"))))
            literal << path;
    }
    QHash<QString, QStringList> owners;
    if (literal.isEmpty())
        return owners;
    QProcess dpkg;
    dpkg.setStandardErrorFile(QProcess::nullDevice());
    dpkg.start(QStringLiteral("dpkg-query"), QStringList{QStringLiteral("-S")} + literal, QIODevice::ReadOnly);
    // Five seconds to start and a minute to finish. On either failure the process is killed and no
    // owners are returned.
    if (!dpkg.waitForStarted(5000) || !dpkg.waitForFinished(kDpkgTimeoutMs)) {
        qCDebug(tasksLog) << "dpkg-query cannot tell the owners of desktop entries";
        dpkg.kill();
        dpkg.waitForFinished(1000);
        return owners;
    }
    const QSet<QString> wanted(literal.cbegin(), literal.cend());
    const QStringList lines = QString::fromUtf8(dpkg.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // "pkg[:arch][, pkg...]: /path"; diversion lines are not ownership.
        const int separator = line.indexOf(QLatin1String(": /"));
        if (separator <= 0 || line.startsWith(QLatin1String("diversion by ")))
            continue;
        const QString path = line.mid(separator + 2);
        // Output lines for paths not asked about are ignored.
        if (!wanted.contains(path))
            continue;
        for (const QString &package : line.left(separator).split(QStringLiteral(", "), Qt::SkipEmptyParts))
            owners[path] << package.section(QLatin1Char(':'), 0, 0).trimmed();
    }
    return owners;
}

QStringList InstalledApplications::entriesUnderApplicationDirs()
{
    QStringList paths;
    for (const QString &dir : applicationDirs()) {
        // Walks subfolders too, taking only files named *.desktop.
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
    }
    // Sorting before removeDuplicates gives path order and drops entries found twice through
    // overlapping folders.
    paths.sort();
    paths.removeDuplicates();
    return paths;
}
