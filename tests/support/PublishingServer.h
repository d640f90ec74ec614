#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The stand-in publishing server (publishing_server.py) on loopback ports
// chosen at run time: the HTTP routes of the server and the connectivity
// probe port. Its answers are switched per route while it runs.
class PublishingServer final
{
public:
    PublishingServer();
    ~PublishingServer();

    // Serves https with this certificate and key (PEM) instead of http;
    // call before start().
    void setTls(const QString &certificateFile, const QString &keyFile);
    bool start();
    void stop();

    quint16 httpPort() const;
    quint16 probePort() const;
    QString origin() const;   // "http://127.0.0.1:<port>" (https with TLS)

    // Route "comments", "fetch", "db" or "img"; mode as the script takes it.
    bool setMode(const QString &route, const QString &mode);
    bool serveFile(const QString &route, const QString &path);
    bool serveBody(const QString &route, const QString &text);
    // "answer", "silent" or "closed".
    bool setProbe(const QString &behaviour);

    // Request targets seen so far ("request " lines), oldest first.
    QStringList requests();
    // Comment id lists of the uploads seen so far, one per upload.
    QList<QList<int>> uploads();
    void clearLog();

private:
    bool command(const QString &line);
    void readOutput();

    QProcess m_process;
    QStringList m_lines;
    QString m_certificateFile;
    QString m_keyFile;
    quint16 m_httpPort = 0;
    quint16 m_probePort = 0;
};
