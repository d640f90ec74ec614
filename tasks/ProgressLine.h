#pragma once

#include <QObject>
#include <QString>

// The status bar's progress line and the task button's download text, as
// the task engine and the pages report them. It decides what shows; the
// window only puts it on its widgets.
class ProgressLine : public QObject
{
    Q_OBJECT

public:
    explicit ProgressLine(QObject *parent = nullptr);

    // The line shows for status -1 (running) and 16 (shown); a text of more
    // than 60 characters shows its first 56 and "...", the whole text
    // goes to the tool tip.
    void report(const QString &text, int status);
    // "1款软件正在下载：<rate>% 速度：<speed>", or "任务管理" when speed is "no".
    void reportDownload(const QString &rate, const QString &speed);

    static QString shortened(const QString &text);

signals:
    void lineChanged(const QString &shown, const QString &whole, bool visible);
    void taskButtonTextChanged(const QString &text);
};
