#pragma once

#include <QProcessEnvironment>
#include <QString>

// Where this installation finds its servers. The installer writes them into
// the settings file "<program dir>/data/config.xml" as children of the root
// element; an environment variable of the same meaning wins over the file:
//
//   element          variable              default
//   serverOrigin     SWC_SERVER_ORIGIN     http://softcenter.swcenter.local:82
//   probeHost        SWC_PROBE_HOST        softcenter.swcenter.local
//   probePort        SWC_PROBE_PORT        8081
//   repositoryHost   SWC_REPO_HOST         softcenter.swcenter.local
//   catalogueKeyring SWC_CATALOGUE_KEYRING (none)
//   feedbackAddress  SWC_FEEDBACK_ADDRESS  feedback@softcenter.swcenter.local
//
// serverOrigin is the publishing server's root (scheme, host, port): page
// requests, reports and comment uploads go below "<origin>/softcenter_new",
// catalogue archives below the origin itself. repositoryHost names the
// update repository server of the network APT source (port 83), and is
// handed to check_repository.sh as SWC_REPO_HOST so both write one line.
// catalogueKeyring is the absolute name of a binary OpenPGP keyring: with
// it, catalogue archives are taken only with a detached signature that
// gpgv verifies against it; without it only from an https origin.
// feedbackAddress receives the feedback form's mail.
struct DeploymentSettings
{
    QString serverOrigin = QStringLiteral("http://softcenter.swcenter.local:82");
    QString probeHost = QStringLiteral("softcenter.swcenter.local");
    quint16 probePort = 8081;
    QString repositoryHost = QStringLiteral("softcenter.swcenter.local");
    QString catalogueKeyring;
    QString feedbackAddress = QStringLiteral("feedback@softcenter.swcenter.local");

    // "<origin>/softcenter_new": the base of page requests and uploads.
    QString pageBaseUrl() const;
    // The network APT source line, newline included.
    QString networkSourceLine() const;

    // The file's values over the defaults, then the environment's. A file
    // that cannot be read or parsed keeps the defaults; a value that does
    // not fit (a port out of range, an origin that is no http URL, a host
    // with characters outside a host name) is ignored with a debug line.
    static DeploymentSettings load(const QString &configPath,
                                   const QProcessEnvironment &environment
                                   = QProcessEnvironment::systemEnvironment());

    // The values in use by this process (defaults until install() ran).
    static const DeploymentSettings &current();
    // Makes these the values in use and sets serverBaseUrl from them.
    void install() const;
};
