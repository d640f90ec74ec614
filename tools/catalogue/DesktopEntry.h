#pragma once

#include <QByteArray>
#include <QString>

// The few keys of a desktop entry file that choose a package's icon and
// command: the Icon=, Exec= and Terminal= values of the [Desktop Entry]
// group and whether the entry is an application shown in menus.
class DesktopEntry final
{
public:
    static DesktopEntry parse(const QByteArray &content);

    QString icon() const;
    bool isApplication() const;
    // The Exec= value with the string escapes (\s, \n, ...) undone.
    QString exec() const;
    bool runsInTerminal() const;
    // An application the menus show (not NoDisplay, not Hidden).
    bool isShown() const;

private:
    QString m_icon;
    bool m_application = false;
    bool m_hidden = false;
    QString m_exec;
    bool m_terminal = false;
};
