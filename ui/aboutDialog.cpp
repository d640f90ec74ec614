/*
 * Runs the about box. The constructor sets the shared open flag under configMutex, and the close
 * buttons, reject() and the destructor all clear it, so isOpen() and mayPromptForUpdate() can tell
 * whether one exists. startVersionCheck() reads the package cache on a worker thread into a shared
 * result, which the finished handler reads back on the dialog's thread to show the update button
 * and emit versionChecked(). The update button then either emits selfUpgradeRequested() with the
 * offered version or starts the updater through the shell.
 */
#include "ui/aboutDialog.h"
#include "ui_aboutDialog.h"

#include "base/Globals.h"
#include "tasks/PkgUpdateManage.h"
#include "ui/DialogDragger.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <memory>

namespace {

bool aboutDialogOpen = false; // guarded by configMutex

// Shared by the worker lambda and the finished handler through a shared_ptr, so it outlives
// whichever ends last; the worker writes it before finished is emitted, and the handler reads it
// only afterwards.
struct VersionCheckResult
{
    bool available = false;
    QString version;
};

} // namespace

aboutDialog::aboutDialog(QWidget *parent)
    : QDialog(parent)
    , m_form(new Ui::aboutDialog)
{
    // Set before anything else, so a prompt that checks mayPromptForUpdate() sees the dialog as
    // soon as it exists.
    setOpen(true);
    m_form->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    DialogDragger::install(this, DialogDragger::KeepDragAfterRelease | DialogDragger::RefuseMaximise);
    // Both stay hidden until an update is offered.
    m_form->show->hide();
    m_form->update->hide();
    QFont small = font();
    small.setPointSize(9);
    for (QWidget *label : {static_cast<QWidget *>(m_form->versionlabel), static_cast<QWidget *>(m_form->version),
                           static_cast<QWidget *>(m_form->right), static_cast<QWidget *>(m_form->show)})
        label->setFont(small);
    m_form->version->setText(QStringLiteral("1.5.6i"));
}

aboutDialog::~aboutDialog()
{
    // Waits for any running lookup first, so the thread object is never deleted while it still
    // runs.
    if (m_versionCheck) {
        m_versionCheck->wait();
        delete m_versionCheck;
    }
    // However the dialog ends, the next prompt may open one again.
    setOpen(false);
    delete m_form;
}

void aboutDialog::setOpen(bool open)
{
    QMutexLocker lock(&configMutex);
    aboutDialogOpen = open;
}

bool aboutDialog::isOpen()
{
    QMutexLocker lock(&configMutex);
    return aboutDialogOpen;
}

bool aboutDialog::mayPromptForUpdate()
{
    QMutexLocker lock(&configMutex);
    return bAutoUpdate && !aboutDialogOpen;
}

void aboutDialog::startVersionCheck()
{
    // At most one check per dialog: the pointer is not cleared when the thread ends.
    if (m_versionCheck)
        return;
    auto result = std::make_shared<VersionCheckResult>();
    m_versionCheck = QThread::create([result] {
        PkgUpdateManage manager;
        manager.checkSelfUpdate(result->available, result->version);
    });
    // Uses this as the context object, so the handler runs on the dialog's thread.
    connect(m_versionCheck, &QThread::finished, this, [this, result] {
        if (result->available)
            showUpdateButton(result->version);
        emit versionChecked(result->available, result->version);
    });
    m_versionCheck->start();
}

void aboutDialog::offerUpdate(const QString &version)
{
    showUpdateButton(version);
    m_form->show->show();
}

void aboutDialog::showUpdateButton(const QString &version)
{
    m_offeredVersion = version;
    m_form->update->setText(tr("[更新至新版本%1]").arg(version));
    m_form->update->show();
}

QString aboutDialog::updaterCommand()
{
    // The trailing "&" makes the shell return at once, and the argument is this process's id.
    return QStringLiteral("talsoftcenterupdater %1 &").arg(QCoreApplication::applicationPid());
}

void aboutDialog::on_close_clicked()
{
    setOpen(false);
    close();
}

void aboutDialog::on_closeButton_clicked()
{
    setOpen(false);
    close();
}

void aboutDialog::reject()
{
    setOpen(false);
    QDialog::reject();
}

bool aboutDialog::updaterInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("talsoftcenterupdater")).isEmpty();
}

void aboutDialog::on_update_clicked()
{
    // Without an updater on the search path, the upgrade is handed on as a request.
    if (!updaterInstalled()) {
        // Debian's package of the program is upgraded like any other
        // package, with the task list's progress.
        emit selfUpgradeRequested(m_offeredVersion);
        return;
    }
    // The updater replaces the program; it runs in the background and its
    // outcome is its own business.
    const int status = std::system(updaterCommand().toLocal8Bit().constData());
    Q_UNUSED(status)
}
