/*
 * A flat, translucent push button holding a vertical layout of two centred labels, the icon above
 * the text. Both labels let mouse events through, so the button takes every click. The two
 * Q_PROPERTY setters store their value and update the matching label. The four-argument
 * constructor sets the name, icon and text, and shows the button at once.
 */
#include "ui/IMenu.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

IMenu::IMenu(QWidget *parent)
    : QPushButton(parent)
{
    buildLayout();
}

IMenu::IMenu(const QString &text, const QString &iconImage, QWidget *parent, const QString &name)
    : QPushButton(parent)
{
    setObjectName(name);
    buildLayout();
    setMenuIcon(iconImage);
    setMenuText(text);
    show();
}

void IMenu::buildLayout()
{
    setFlat(true);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_iconLabel = new QLabel(this);
    m_textLabel = new QLabel(this);
    // The text stays plain even if it contains markup.
    m_textLabel->setTextFormat(Qt::PlainText);
    for (QLabel *label : {m_iconLabel, m_textLabel}) {
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TranslucentBackground);
        // Clicks go to the button underneath.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label, 0, Qt::AlignCenter);
    }
}

QString IMenu::menuText() const
{
    return m_text;
}

void IMenu::setMenuText(const QString &text)
{
    m_text = text;
    // The stored text is the untranslated key, and the label shows tr of it. The key is found only
    // if a translation exists under IMenu's context.
    m_textLabel->setText(tr(text.toUtf8().constData()));
}

QString IMenu::menuIcon() const
{
    return m_iconImage;
}

void IMenu::setMenuIcon(const QString &iconImage)
{
    m_iconImage = iconImage;
    // A path that fails to load gives a null pixmap and an empty icon label.
    m_iconLabel->setPixmap(QPixmap(iconImage));
}
