#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The test build of swcenter-helperd running on the private system bus. Its
// two list files, its disk device and its own script folder live in a
// temporary folder, and a stand-in dmidecode comes first on its PATH; start
// the bus first. The script folder starts with copies of the shipped
// scripts; tests may replace any of them with stand-ins.
class HelperdProcess final
{
public:
    HelperdProcess();
    ~HelperdProcess();

    bool start();
    // How long the service waits for one authorization answer; set before
    // start(). 0 keeps the service's own time-out.
    void setCheckTimeout(int milliseconds);
    // How long a script may run; set before start(). 0: the service's own.
    void setScriptTimeout(int milliseconds);
    void stop();
    bool isRunning() const;

    QString listFolder() const;
    QString networkList() const;
    QString localList() const;
    QString diskDevice() const;
    // The folder the service runs its scripts from.
    QString scriptFolder() const;
    // Another script folder for the service; set before start().
    void setScriptFolder(const QString &folder);
    // Puts a script (mode 755) into the script folder.
    bool writeScript(const QString &name, const QByteArray &content) const;
    // Puts the shipped script of that name back.
    bool restoreScript(const QString &name) const;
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
    QString m_scriptFolder;
    int m_checkTimeoutMs = 0;
    int m_scriptTimeoutMs = 0;
};
