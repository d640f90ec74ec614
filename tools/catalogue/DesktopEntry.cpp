#include "DesktopEntry.h"

#include <QList>

namespace {

bool isTrue(const QByteArray &value)
{
    return value == "true";
}

} // namespace

DesktopEntry DesktopEntry::parse(const QByteArray &content)
{
    DesktopEntry entry;
    bool inMainGroup = false;
    for (const QByteArray &rawLine : content.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const int equals = line.indexOf('=');
        if (!inMainGroup || equals <= 0)
            continue;
        // Localised keys (Icon[de]=...) stay out: the plain key is the icon.
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "Icon")
            entry.m_icon = QString::fromUtf8(value);
        else if (key == "Type")
            entry.m_application = value == "Application";
        else if (key == "NoDisplay" || key == "Hidden")
            entry.m_hidden = entry.m_hidden || isTrue(value);
    }
    return entry;
}

QString DesktopEntry::icon() const
{
    return m_icon;
}

bool DesktopEntry::isApplication() const
{
    return m_application;
}

bool DesktopEntry::isShown() const
{
    return m_application && !m_hidden;
}
