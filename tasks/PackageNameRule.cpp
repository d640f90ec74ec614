/*
 * Decides which package names pass: a regular expression checks the Debian syntax. A name whose
 * part before any ':' ends in '+' or '-' must also be found exactly, either in the catalogue under
 * that plain part or by a dpkg-query for the full name.
 */
#include "tasks/PackageNameRule.h"

#include "store/ISoftwareDao.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

// dpkg-query answers from dpkg's status file in milliseconds; this only
// bounds a hung one.
const int kDpkgQueryTimeoutMs = 5000;

bool isKnownToDpkg(const QString &name)
{
    QProcess query;
    query.setProcessChannelMode(QProcess::MergedChannels);
    query.start(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("--"), name},
                QIODevice::ReadOnly);
    // A query that has not finished in time is killed and waited for, and the name then counts as
    // unknown to dpkg.
    if (!query.waitForFinished(kDpkgQueryTimeoutMs)) {
        query.kill();
        query.waitForFinished();
        return false;
    }
    // dpkg-query -W exits 0 only when it knows the package; a crashed query also counts as
    // unknown.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0;
}

} // namespace

bool PackageNameRule::isDebianName(const QString &name)
{
    // \A and \z anchor the whole string, so a trailing newline fails the match; e.g. "libc6:amd64"
    // passes, while "Foo" and "name=1.0" do not.
    static const QRegularExpression rule(
        QStringLiteral("\\A[a-z0-9][a-z0-9+.\\-]*(:[a-z0-9]+(-[a-z0-9]+)*)?\\z"));
    return rule.match(name).hasMatch();
}

bool PackageNameRule::endsInModifier(const QString &name)
{
    // "python3-:amd64" gives "python3-", so the modifier check looks past the architecture suffix.
    const QString plain = name.section(QLatin1Char(':'), 0, 0);
    return plain.endsWith(QLatin1Char('+')) || plain.endsWith(QLatin1Char('-'));
}

bool PackageNameRule::isAccepted(const QString &name)
{
    if (!isDebianName(name))
        return false;
    return !endsInModifier(name) || isKnownExactly(name);
}

bool PackageNameRule::isKnownExactly(const QString &name)
{
    const QString plain = name.section(QLatin1Char(':'), 0, 0);
    // The catalogue row must carry exactly the plain name; otherwise dpkg is asked, with the
    // architecture kept.
    return ISoftwareDao().findBySoftware(plain).software == plain || isKnownToDpkg(name);
}
