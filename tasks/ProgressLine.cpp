/*
 * Turns progress reports into the status line's shown text, its tool tip text and its visibility,
 * and download figures into the task button's text, all through signals.
 */
#include "tasks/ProgressLine.h"

namespace {

const int kMaxProgressLength = 60;
const int kShortenedProgressLength = 56;
const int kProgressShownStatus = 16;
const int kProgressRunningStatus = -1;

}

ProgressLine::ProgressLine(QObject *parent)
    : QObject(parent)
{
}

QString ProgressLine::shortened(const QString &text)
{
    // A 75-character text shows as its first 56 characters plus "...", 59 in all; a text of 60
    // characters or fewer shows unchanged.
    if (text.size() > kMaxProgressLength)
        return text.left(kShortenedProgressLength) + QStringLiteral("...");
    return text;
}

void ProgressLine::report(const QString &text, int status)
{
    emit lineChanged(shortened(text), text, status == kProgressRunningStatus || status == kProgressShownStatus);
}

void ProgressLine::reportDownload(const QString &rate, const QString &speed)
{
    // The literal "no" as the speed means no download is reported, and the button falls back to
    // its plain label.
    if (speed == QLatin1String("no"))
        emit taskButtonTextChanged(tr("任务管理"));
    else
        emit taskButtonTextChanged(tr("1款软件正在下载：%1% 速度：%2").arg(rate, speed));
}
