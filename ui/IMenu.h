#pragma once

#include <QPushButton>

class QLabel;

// Navigation button of the header: an icon drawn above its text, both
// centred, on a transparent flat button. The style sheet paints it through
// its "selected" property and its hover state.
class IMenu : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString menuText READ menuText WRITE setMenuText)
    Q_PROPERTY(QString menuIcon READ menuIcon WRITE setMenuIcon)

public:
    explicit IMenu(QWidget *parent = nullptr);
    IMenu(const QString &text, const QString &iconImage, QWidget *parent, const QString &name);

    QString menuText() const;
    void setMenuText(const QString &text);
    QString menuIcon() const;
    void setMenuIcon(const QString &iconImage);

private:
    void buildLayout();

    QLabel *m_iconLabel = nullptr;
    QLabel *m_textLabel = nullptr;
    QString m_text;
    QString m_iconImage;
};
