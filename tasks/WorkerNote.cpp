/*
 * Turns a worker's ASCII message into the text shown to the user by testing known prefixes in a
 * fixed order, where the first match decides the kind. The downloadFailed status is tested only
 * after every prefix, so a failed download whose message has a known prefix takes that prefix's
 * kind. Any other message stays Plain, shown as written. humanSize and safeProgramName format the
 * details placed into the texts.
 */
#include "tasks/WorkerNote.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

const QString kWaitingPrefix = QStringLiteral("waiting for lock: ");
const QString kRepairPrefix = QStringLiteral("needs repair: ");
const QString kScriptPrefix = QStringLiteral("maintainer script failed: ");
const QString kRepairLeftPrefix = QStringLiteral("repair incomplete: ");

// The class declares no tr of its own, so this translates in the "WorkerNote" context.
QString tr(const char *text)
{
    return QCoreApplication::translate("WorkerNote", text);
}

} // namespace

QString WorkerNote::needsRepairText()
{
    return tr("需要先修复软件包系统");
}

WorkerNote WorkerNote::read(const QString &status, const QString &message)
{
    WorkerNote note;
    // The worker's message is the text unless a case below replaces it.
    note.m_text = message;
    if (message.startsWith(kWaitingPrefix)) {
        note.m_kind = Kind::WaitingForLock;
        // The holder's name is filtered before it goes into the shown text.
        note.m_detail = safeProgramName(message.mid(kWaitingPrefix.size()));
        note.m_text = tr("正在等待其他软件管理程序（%1）结束…").arg(note.m_detail);
        return note;
    }
    // Anchored at both ends, so the whole message must match; both numbers are bytes, e.g. "need
    // 1048576, free 512" shows "1.0 MB" and "512 B".
    static const QRegularExpression space(QStringLiteral("^not enough disk space: need (\\d+), free (\\d+)$"));
    const QRegularExpressionMatch spaceMatch = space.match(message);
    if (spaceMatch.hasMatch()) {
        note.m_kind = Kind::NotEnoughSpace;
        note.m_text = tr("磁盘空间不足：需要 %1，可用 %2")
                          .arg(humanSize(spaceMatch.captured(1).toLongLong()),
                               humanSize(spaceMatch.captured(2).toLongLong()));
        return note;
    }
    if (message.startsWith(kRepairPrefix)) {
        note.m_kind = Kind::NeedsRepair;
        note.m_detail = message.mid(kRepairPrefix.size()).trimmed();
        // An empty detail gives the bare needsRepairText() without the colon.
        note.m_text = note.m_detail.isEmpty() ? needsRepairText() : tr("需要先修复软件包系统：%1").arg(note.m_detail);
        return note;
    }
    if (message.startsWith(kScriptPrefix)) {
        note.m_kind = Kind::MaintainerScript;
        // left() caps the excerpt at maxScriptExcerpt (600) characters.
        note.m_detail = message.mid(kScriptPrefix.size()).trimmed().left(maxScriptExcerpt);
        note.m_text = tr("软件包的安装脚本出错：%1").arg(note.m_detail);
        return note;
    }
    if (message.startsWith(kRepairLeftPrefix)) {
        note.m_kind = Kind::RepairIncomplete;
        note.m_detail = message.mid(kRepairLeftPrefix.size()).trimmed().left(maxScriptExcerpt);
        note.m_text = tr("修复没有全部完成，dpkg 仍然报告：%1").arg(note.m_detail);
        return note;
    }
    if (status == QLatin1String("downloadFailed")) {
        note.m_kind = Kind::DownloadFailed;
        // Since the shown text is replaced, the detail keeps the worker's own message for the log.
        note.m_detail = message;
        note.m_text = tr("下载失败：网络连接中断或软件源无法访问，请检查网络后重试");
        return note;
    }
    return note;
}

WorkerNote::Kind WorkerNote::kind() const
{
    return m_kind;
}

QString WorkerNote::text() const
{
    return m_text;
}

QString WorkerNote::detail() const
{
    return m_detail;
}

QString WorkerNote::humanSize(qint64 bytes)
{
    // Negative counts clamp to "0 B".
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(qMax<qint64>(bytes, 0));
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = -1;
    // The unit index stops at 3, so larger sizes stay in TB: 2^50 bytes ends at 1024 with "TB" and
    // shows "1024 TB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    // One decimal below 100, rounded above it: 12.34 gives "12.3", 128.4 gives "128".
    const QString number = value >= 100 ? QString::number(qRound64(value)) : QString::number(value, 'f', 1);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString WorkerNote::safeProgramName(const QString &name)
{
    // Any process can give itself a name (prctl), and the name is shown in
    // the status line and the pages: nothing but a command name passes.
    static const QRegularExpression commandName(QStringLiteral("^[A-Za-z0-9._+-]{1,15}$"));
    const QString trimmed = name.trimmed();
    // For example, " apt-get " passes as "apt-get", but a name with a space or more than 15
    // characters gives "unknown".
    return commandName.match(trimmed).hasMatch() ? trimmed : QStringLiteral("unknown");
}
