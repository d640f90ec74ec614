#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The test build of swcenter-helperd running on the private system bus. Its
// two list files and its disk device live in a temporary folder, and a
// stand-in dmidecode comes first on its PATH; start the bus first.
class HelperdProcess final
{
public:
    HelperdProcess();
    ~HelperdProcess();

    bool start();
    // How long the service waits for one authorization answer; set before
    // start(). 0 keeps the service's own time-out.
    void setCheckTimeout(int milliseconds);
    void stop();
    bool isRunning() const;

    QString listFolder() const;
    QString networkList() const;
    QString localList() const;
    QString diskDevice() const;
    QString filePath(const QString &relative) const;

    // What the stand-in dmidecode prints.
    bool setDmidecodeOutput(const QByteArray &output) const;

    // Everything the service printed so far.
    QString output();
    // Waits until the service prints the text at or after position `from` of
    // its output; false on time-out.
    bool waitForOutput(const QString &text, int from = 0, int timeoutMs = 5000);

    static QByteArray readFile(const QString &path);
    static bool writeFile(const QString &path, const QByteArray &content);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_checkTimeoutMs = 0;
};
