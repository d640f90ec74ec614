#pragma once

#include "ui/UserSettingsFile.h"

#include <QDialog>
#include <QDomDocument>

namespace Ui {
class UserSettings;
}

// The two switches (desktop shortcut after install, offer the program's own
// update). A click changes the running program at once; the cross puts
// both back as they were when the dialog opened, "确定" keeps them and
// writes the settings file. Deletes itself on close.
class UserSettings : public QDialog
{
    Q_OBJECT

public:
    static const char *const kOnStyle;
    static const char *const kOffStyle;

    explicit UserSettings(QWidget *parent = nullptr, const QString &filePath = UserSettingsFile::path());
    ~UserSettings() override;

    // False when the settings file could not be read; "确定" then writes
    // nothing (there is no document to write back).
    bool isLoaded() const;

public slots:
    void desktopSetting();
    void autoUpdateSetting();
    void setButtonStyle();

private slots:
    void on_close_clicked();
    void on_closeButton_clicked();
    bool writeXml();

private:
    Ui::UserSettings *m_form;
    QString m_filePath;
    QDomDocument m_document;
    bool m_loaded = false;
    bool m_savedCreateDesktop = false;
    bool m_savedAutoUpdate = false;
};
