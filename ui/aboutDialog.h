#pragma once

#include <QDialog>
#include <QString>

class QThread;

namespace Ui {
class aboutDialog;
}

// The about box with the program's version and, when the package cache has
// a newer version of the program's own package, the offer to update. While
// one exists the about-dialog-open flag is set (under configMutex), so the
// self-update prompt does not open a second one. Deletes itself on close.
class aboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit aboutDialog(QWidget *parent = nullptr);
    ~aboutDialog() override;

    // Whether the self-update prompt may open one now: the auto-update
    // switch is on and no about dialog exists (read under configMutex).
    static bool mayPromptForUpdate();
    static bool isOpen();

    // Reads the package cache on a thread of its own (a cache build takes
    // about a second) and offers the update when there is one;
    // versionChecked() follows either way.
    void startVersionCheck();
    // Offers an update already found: the update button with the version,
    // and the hint.
    void offerUpdate(const QString &version);
    // The shell command that starts the updater for this process.
    static QString updaterCommand();
    // Whether an updater program is installed (on the search path); a
    // deployment that ships one updates through it.
    static bool updaterInstalled();

signals:
    void versionChecked(bool available, const QString &version);
    // No updater program: the program's own package is to be upgraded to
    // the offered version through the package task engine.
    void selfUpgradeRequested(const QString &version);

public slots:
    void on_close_clicked();
    void on_closeButton_clicked();
    void on_update_clicked();
    void reject() override;

private:
    void showUpdateButton(const QString &version);
    static void setOpen(bool open);

    Ui::aboutDialog *m_form;
    QThread *m_versionCheck = nullptr;
    QString m_offeredVersion;
};
