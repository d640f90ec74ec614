/*
 * A line-based reader of a desktop entry file. It keeps only the [Desktop Entry] group and skips
 * comments, blank lines and lines without a key. Of the keys it records, a later line overwrites
 * an earlier one, except NoDisplay and Hidden, which accumulate. Values are decoded as UTF-8; only
 * Exec has its string escapes undone.
 */
#include "DesktopEntry.h"

#include <QList>

namespace {

bool isTrue(const QByteArray &value)
{
    // Only the exact value "true" counts: "True" or "1" is false.
    return value == "true";
}

// The escapes of a string value: \s, \n, \t, \r and \\. Any other
// backslash stays for the key's own rules (Exec has quoting of its own).
QString unescaped(const QByteArray &value)
{
    const QString text = QString::fromUtf8(value);
    QString result;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash at the very end of the value is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            result += c;
            continue;
        }
        const QChar next = text.at(++i);
        switch (next.unicode()) {
        case 's': result += QLatin1Char(' '); break;
        case 'n': result += QLatin1Char('\n'); break;
        case 't': result += QLatin1Char('\t'); break;
        case 'r': result += QLatin1Char('\r'); break;
        case '\\': result += QLatin1Char('\\'); break;
        // An unknown escape such as "\$" keeps both characters, so DesktopExec can apply the Exec
        // quoting rules to it.
        default: result += c; result += next; break;
        }
    }
    return result;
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
            // Any other group header, such as an action group, stops reading until a [Desktop
            // Entry] header appears again.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const int equals = line.indexOf('=');
        // A line without '=', or one starting with '=', has no key and is ignored.
        if (!inMainGroup || equals <= 0)
            continue;
        // Localised keys (Icon[de]=...) stay out: the plain key is the value.
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "Icon")
            entry.m_icon = QString::fromUtf8(value);
        else if (key == "Type")
            entry.m_application = value == "Application";
        else if (key == "Exec")
            entry.m_exec = unescaped(value);
        else if (key == "Terminal")
            entry.m_terminal = isTrue(value);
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

QString DesktopEntry::exec() const
{
    return m_exec;
}

bool DesktopEntry::runsInTerminal() const
{
    return m_terminal;
}

bool DesktopEntry::isShown() const
{
    // Requires Type=Application; Link or Directory entries are never shown, whatever their hidden
    // flags say.
    return m_application && !m_hidden;
}
