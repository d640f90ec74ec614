#pragma once

#include <QString>
#include <QtGlobal>

// What a worker report says, in the words the pages and the status line
// show. The worker writes its messages (datagram field 9) in plain ASCII;
// the few a user must understand or act on are read here and told in
// Chinese:
//
//   waiting for lock: HOLDER               -> 正在等待其他软件管理程序（HOLDER）结束…
//   not enough disk space: need N, free M  -> 磁盘空间不足：需要 X，可用 Y
//   needs repair: <apt's line>             -> 需要先修复软件包系统：<apt's line>
//   maintainer script failed: <lines>      -> 软件包的安装脚本出错：<lines>
//   repair incomplete: <dpkg's audit>      -> 修复没有全部完成，dpkg 仍然报告：<audit>
//   any message of a "downloadFailed"      -> 下载失败：网络连接中断…
//
// Every other message is shown as the worker wrote it.
class WorkerNote final
{
public:
    enum class Kind {
        Plain,
        WaitingForLock,
        NotEnoughSpace,
        NeedsRepair,
        MaintainerScript,
        RepairIncomplete,
        DownloadFailed,
    };

    // The longest maintainer-script excerpt shown (the worker caps it too).
    static const int maxScriptExcerpt = 600;
    // The text every "needs repair" report shows first, in the run's
    // language ("需要先修复软件包系统").
    static QString needsRepairText();

    static WorkerNote read(const QString &status, const QString &message);

    Kind kind() const;
    // The text to show: Chinese for the kinds above, the message otherwise.
    QString text() const;
    // The worker's own detail: the lock holder, apt's line, the script's
    // lines; empty for the rest.
    QString detail() const;

    // Byte counts as the pages write them: "512 B", "12.3 MB", "128 MB".
    static QString humanSize(qint64 bytes);
    // A program name from /proc as it may be shown: only the characters a
    // command name is made of, at most 15 of them; "unknown" otherwise.
    static QString safeProgramName(const QString &name);

private:
    Kind m_kind = Kind::Plain;
    QString m_text;
    QString m_detail;
};
