/*
 * Builds DeploymentSettings by laying the settings file's values, then the environment's, over the
 * defaults. Each value passes through a validator: one that does not fit keeps the previous value
 * and logs a debug line. Both sources go through take(), so an element and its variable obey one
 * rule. install() copies a loaded set into the process-wide instance that current() returns and
 * rewrites serverBaseUrl from it; load() alone changes nothing in use.
 */
#include "base/DeploymentSettings.h"

#include "base/BaseLog.h"
#include "base/Globals.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

// A function-local static, built on first use, so it holds the defaults until install() overwrites
// it.
DeploymentSettings &installed()
{
    static DeploymentSettings settings;
    return settings;
}

bool isHostName(const QString &host)
{
    // Letters, digits, dots, dashes and underscores, or a bracketed IPv6
    // address: the value goes into an APT source line and a URL, where a
    // blank or a slash would change their meaning.
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z0-9._-]{1,253}|\\[[0-9A-Fa-f:.]+\\])$"));
    return pattern.match(host).hasMatch();
}

bool isHttpOrigin(const QString &origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty() && (url.path().isEmpty() || url.path() == QLatin1String("/"))
        && !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
}

void takeOrigin(const QString &value, const char *from, QString *target)
{
    QString origin = value.trimmed();
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    if (isHttpOrigin(origin))
        *target = origin;
    else
        qCDebug(baseLog) << "deployment settings: ignoring server origin" << value << "from" << from;
}

void takeHost(const QString &value, const char *from, QString *target)
{
    const QString host = value.trimmed();
    if (isHostName(host))
        *target = host;
    else
        qCDebug(baseLog) << "deployment settings: ignoring host" << value << "from" << from;
}

void takePort(const QString &value, const char *from, quint16 *target)
{
    bool ok = false;
    // toUInt fails on signs and letters, so "-1", "8o81", "0" and "70000" all leave the previous
    // port.
    const uint port = value.trimmed().toUInt(&ok);
    if (ok && port > 0 && port <= 65535)
        *target = quint16(port);
    else
        qCDebug(baseLog) << "deployment settings: ignoring port" << value << "from" << from;
}

void takeKeyring(const QString &value, const char *from, QString *target)
{
    // An absolute file name (handed to gpgv as one argument), or nothing:
    // an empty value turns signature checks off again.
    const QString path = value.trimmed();
    // Any control character, including a newline or tab, makes the name unusable as a single
    // argument.
    const bool plain = std::none_of(path.begin(), path.end(), [](QChar c) { return c.unicode() < 0x20; });
    // cleanPath folds "/etc//keys/../k.gpg" to "/etc/k.gpg"; a relative name such as "k.gpg" is
    // refused.
    if (path.isEmpty() || (plain && QDir::isAbsolutePath(path)))
        *target = QDir::cleanPath(path);
    else
        qCDebug(baseLog) << "deployment settings: ignoring catalogue keyring" << value << "from" << from
                         << "(not an absolute file name)";
}

void takeMailAddress(const QString &value, const char *from, QString *target)
{
    // local@host with plain characters only: the address goes into a
    // mailto: link and is shown in the feedback page.
    static const QRegularExpression address(QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$"));
    const QString text = value.trimmed();
    if (address.match(text).hasMatch())
        *target = text;
    else
        qCDebug(baseLog) << "deployment settings: ignoring mail address" << value << "from" << from;
}

// Applies one named value; names are the settings file's element names.
void take(DeploymentSettings *settings, const QString &name, const QString &value, const char *from)
{
    // An unknown name is dropped without a debug line.
    if (name == QLatin1String("serverOrigin"))
        takeOrigin(value, from, &settings->serverOrigin);
    else if (name == QLatin1String("probeHost"))
        takeHost(value, from, &settings->probeHost);
    else if (name == QLatin1String("probePort"))
        takePort(value, from, &settings->probePort);
    else if (name == QLatin1String("repositoryHost"))
        takeHost(value, from, &settings->repositoryHost);
    else if (name == QLatin1String("catalogueKeyring"))
        takeKeyring(value, from, &settings->catalogueKeyring);
    else if (name == QLatin1String("feedbackAddress"))
        takeMailAddress(value, from, &settings->feedbackAddress);
}

// A file that cannot be opened or parsed leaves the settings untouched. Only direct children of
// the root element are read, and a repeated element overrides an earlier one.
void readFile(DeploymentSettings *settings, const QString &configPath)
{
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QDomDocument document;
    if (!document.setContent(&file))
        return;
    for (QDomElement element = document.documentElement().firstChildElement(); !element.isNull();
         element = element.nextSiblingElement())
        take(settings, element.tagName(), element.text(), "the settings file");
}

void readEnvironment(DeploymentSettings *settings, const QProcessEnvironment &environment)
{
    // Each variable maps to an element name, so environment values get exactly the file's checks.
    static const struct { const char *variable; const char *name; } names[] = {
        {"SWC_SERVER_ORIGIN", "serverOrigin"},
        {"SWC_PROBE_HOST", "probeHost"},
        {"SWC_PROBE_PORT", "probePort"},
        {"SWC_REPO_HOST", "repositoryHost"},
        {"SWC_CATALOGUE_KEYRING", "catalogueKeyring"},
        {"SWC_FEEDBACK_ADDRESS", "feedbackAddress"},
    };
    for (const auto &entry : names) {
        const QString variable = QString::fromLatin1(entry.variable);
        // A variable that is set but empty is still applied. That clears catalogueKeyring, while
        // for the other values it fails the check and is ignored.
        if (environment.contains(variable))
            take(settings, QString::fromLatin1(entry.name), environment.value(variable), entry.variable);
    }
}

} // namespace

QString DeploymentSettings::pageBaseUrl() const
{
    return QStringLiteral("%1/softcenter_new").arg(serverOrigin);
}

QString DeploymentSettings::networkSourceLine() const
{
    return QStringLiteral("deb http://%1:83/softcenter_new utopic Main\n").arg(repositoryHost);
}

DeploymentSettings DeploymentSettings::load(const QString &configPath, const QProcessEnvironment &environment)
{
    // The file is read first so that the environment, read second, wins for every value it sets.
    DeploymentSettings settings;
    readFile(&settings, configPath);
    readEnvironment(&settings, environment);
    return settings;
}

const DeploymentSettings &DeploymentSettings::current()
{
    return installed();
}

void DeploymentSettings::install() const
{
    // References already taken from current() see the new values, since they name this same
    // instance.
    installed() = *this;
    serverBaseUrl = pageBaseUrl();
}
