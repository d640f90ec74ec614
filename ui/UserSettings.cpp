/*
 * Settings dialog with two switches that act on the global flags bCreateDesktop and bAutoUpdate at
 * once, always under configMutex. The constructor saves both values and reads the settings file.
 * The cross restores the saved values, and the confirm button writes the current values into the
 * stored document.
 */
#include "ui/UserSettings.h"
#include "ui_UserSettings.h"

#include "base/Globals.h"
#include "ui/DialogDragger.h"
#include "ui/UiLog.h"

#include <QDebug>
#include <QMutexLocker>

const char *const UserSettings::kOnStyle
    = "background-image: url(:/img/checkbox.png);background-position: left top;border:flat;";
const char *const UserSettings::kOffStyle
    = "background-image: url(:/img/checkbox.png);background-position: left bottom;border:flat;";

namespace {

void showSwitch(QPushButton *button, QLabel *label, bool on)
{
    // Both styles use the same image and differ only in its position, top for on and bottom for
    // off.
    button->setStyleSheet(QString::fromLatin1(on ? UserSettings::kOnStyle : UserSettings::kOffStyle));
    label->setText(on ? UserSettings::tr("已开启") : UserSettings::tr("已关闭"));
}

// The flag flips and is read back under one lock, so the value shown is the one just stored. For
// example, false becomes true, and true is returned.
bool toggled(bool &value)
{
    QMutexLocker lock(&configMutex);
    value = !value;
    return value;
}

void setSwitchText(const QDomNode &node, bool on)
{
    // The element holds one text node; anything else in it goes.
    QDomNode element = node;
    // For example, if the element holds "no" and a comment, both are removed and one text node
    // "yes" or "no" is added.
    while (element.hasChildNodes())
        element.removeChild(element.firstChild());
    element.appendChild(element.ownerDocument().createTextNode(on ? QStringLiteral("yes") : QStringLiteral("no")));
}

} // namespace

UserSettings::UserSettings(QWidget *parent, const QString &filePath)
    : QDialog(parent)
    , m_form(new Ui::UserSettings)
    , m_filePath(filePath)
{
    {
        // This snapshot is what on_close_clicked restores.
        QMutexLocker lock(&configMutex);
        m_savedCreateDesktop = bCreateDesktop;
        m_savedAutoUpdate = bAutoUpdate;
    }
    // A settings file that vanished while the program runs no longer ends
    // the program (tasks may be running); the dialog just cannot save.
    m_loaded = UserSettingsFile::readDocument(m_filePath, &m_document);
    if (!m_loaded)
        qCDebug(uiLog) << "open config.xml failed";
    m_form->setupUi(this);
    // The dialog deletes itself once it is closed, so callers must not keep its pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    DialogDragger::install(this);
    setButtonStyle();
    connect(m_form->desktopBtn, &QPushButton::clicked, this, &UserSettings::desktopSetting);
    connect(m_form->autoUpdateBtn, &QPushButton::clicked, this, &UserSettings::autoUpdateSetting);
}

UserSettings::~UserSettings()
{
    delete m_form;
}

bool UserSettings::isLoaded() const
{
    return m_loaded;
}

void UserSettings::desktopSetting()
{
    showSwitch(m_form->desktopBtn, m_form->label_desktop, toggled(bCreateDesktop));
}

void UserSettings::autoUpdateSetting()
{
    showSwitch(m_form->autoUpdateBtn, m_form->label_autoUpdate, toggled(bAutoUpdate));
}

void UserSettings::setButtonStyle()
{
    bool createDesktop = false;
    bool autoUpdate = false;
    {
        QMutexLocker lock(&configMutex);
        createDesktop = bCreateDesktop;
        autoUpdate = bAutoUpdate;
    }
    showSwitch(m_form->desktopBtn, m_form->label_desktop, createDesktop);
    showSwitch(m_form->autoUpdateBtn, m_form->label_autoUpdate, autoUpdate);
}

// The values are restored before close, so the clicks made while the dialog was open have no
// lasting effect.
void UserSettings::on_close_clicked()
{
    {
        QMutexLocker lock(&configMutex);
        bCreateDesktop = m_savedCreateDesktop;
        bAutoUpdate = m_savedAutoUpdate;
    }
    close();
}

void UserSettings::on_closeButton_clicked()
{
    close();
    writeXml();
}

bool UserSettings::writeXml()
{
    if (!m_loaded) {
        qCDebug(uiLog) << "open config.xml failed";
        return false;
    }
    {
        // The document is the one read in the constructor; the flags are read under the lock while
        // it is edited.
        QMutexLocker lock(&configMutex);
        const QDomNodeList children = m_document.documentElement().childNodes();
        for (int i = 0; i < children.count(); ++i) {
            const QDomNode node = children.at(i);
            // Only direct children of the root with these two names are rewritten; any other child
            // is left unchanged.
            if (node.nodeName() == QLatin1String("bAutoUpdate"))
                setSwitchText(node, bAutoUpdate);
            else if (node.nodeName() == QLatin1String("bCreateDesktop"))
                setSwitchText(node, bCreateDesktop);
        }
    }
    // A failed write keeps the old file whole and the program running; the
    // switches stay in effect until the program ends.
    if (!UserSettingsFile::writeDocument(m_document, m_filePath)) {
        qCDebug(uiLog) << "open config.xml failed";
        return false;
    }
    return true;
}
