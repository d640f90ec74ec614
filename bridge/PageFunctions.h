#pragma once

#include <QString>
#include <QStringList>

// The functions of the program's pages that the program calls, by the
// names the pages define. Callers build their scripts from these names,
// and the page contract test checks every page for the ones it must have.
namespace PageFunctions {

// Task records, the button states and the main view's duties.
constexpr char receiveAllMSGsFromQT[] = "receiveAllMSGsFromQT";
constexpr char checkSoftwareStatus[] = "_checkSoftwareStatus";
constexpr char updateButtunStatus[] = "updateButtunStatus";
constexpr char clipboardPaste[] = "clipboardPaste";
constexpr char clipboardCut[] = "clipboardCut";
constexpr char listUpgradeSoftwares[] = "listUpgradeSoftwares";
constexpr char searchSoftwares[] = "searchSoftwares";
// The package system's repair state (the banner).
constexpr char repairStateChanged[] = "repairStateChanged";
// The upgrade list page.
constexpr char initUpdateSoftwares[] = "initUpdateSoftwares";
constexpr char initIgnoreSoftwares[] = "initIgnoreSoftwares";
constexpr char canBeUpdatedNum[] = "canBeUpdatedNum";
constexpr char updateIgnoreNum[] = "updateIgnoreNum";
// The removal page.
constexpr char initUninstallSoftwares[] = "initUninstallSoftwares";
// The window's own task list (both task pages).
constexpr char updatingTaskList[] = "updatingTaskList";
constexpr char removeTr[] = "removeTr";

// "name(arguments)".
inline QString call(const char *function, const QString &arguments = QString())
{
    return QLatin1String(function) + QLatin1Char('(') + arguments + QLatin1Char(')');
}

// What every page of the main view defines.
inline QStringList everyPage()
{
    return {receiveAllMSGsFromQT, checkSoftwareStatus, updateButtunStatus, clipboardPaste,
            clipboardCut,         listUpgradeSoftwares, searchSoftwares,     repairStateChanged};
}

inline QStringList upgradesPage()
{
    return everyPage() + QStringList{initUpdateSoftwares, initIgnoreSoftwares, canBeUpdatedNum, updateIgnoreNum};
}

inline QStringList removalsPage()
{
    return everyPage() + QStringList{initUninstallSoftwares};
}

inline QStringList taskListPage()
{
    return everyPage() + QStringList{updatingTaskList, removeTr};
}

// The feedback dialog's page takes the clipboard only.
inline QStringList feedbackPage()
{
    return {clipboardPaste, clipboardCut};
}

} // namespace PageFunctions
