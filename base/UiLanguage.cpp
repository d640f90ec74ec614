/*
 * Picks the run's language once, under a mutex, from the environment's locale name unless
 * setCode() fixed it first, and derives the boolean and QLocale views from that code.
 */
#include "base/UiLanguage.h"

#include <QMutex>
#include <QMutexLocker>

const char *const UiLanguage::Chinese = "zh_CN";
const char *const UiLanguage::English = "en";

namespace {

QMutex languageMutex;
QString chosenCode; // empty until first asked or set

// Cuts at the first '.' and then at '@', so "zh_SG.UTF-8@x" becomes "zh_SG".
QString withoutCodesetAndModifier(const QString &localeName)
{
    QString name = localeName;
    for (const QChar stop : {QLatin1Char('.'), QLatin1Char('@')}) {
        const int at = name.indexOf(stop);
        if (at >= 0)
            name.truncate(at);
    }
    return name;
}

} // namespace

QString UiLanguage::environmentLocaleName()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

QString UiLanguage::codeForLocaleName(const QString &localeName)
{
    const QString name = withoutCodesetAndModifier(localeName);
    // "C" and "POSIX" would otherwise read as QLocale's C locale, and an
    // unknown name as the default: both are English here.
    if (!name.startsWith(QLatin1String("zh"), Qt::CaseInsensitive))
        return QLatin1String(English);
    // QLocale settles the script. "zh_TW" yields Traditional Han and so English, while "zh" and
    // "zh_SG" yield Simplified.
    const QLocale locale(name);
    if (locale.language() == QLocale::Chinese && locale.script() == QLocale::SimplifiedHanScript)
        return QLatin1String(Chinese);
    return QLatin1String(English);
}

QString UiLanguage::code()
{
    QMutexLocker lock(&languageMutex);
    // Computed at the first call and kept; a setCode() made before that call replaces it.
    if (chosenCode.isEmpty())
        chosenCode = codeForLocaleName(environmentLocaleName());
    return chosenCode;
}

bool UiLanguage::isChinese()
{
    return code() == QLatin1String(Chinese);
}

QLocale UiLanguage::locale()
{
    return isChinese() ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English, QLocale::UnitedStates);
}

void UiLanguage::setCode(const QString &code)
{
    QMutexLocker lock(&languageMutex);
    // Any code other than "zh_CN" becomes "en".
    chosenCode = code == QLatin1String(Chinese) ? QLatin1String(Chinese) : QLatin1String(English);
}
