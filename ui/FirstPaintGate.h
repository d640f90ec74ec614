#pragma once

#include <QObject>

class QTimer;
class QWebView;

// Tells when the start-up may turn to work that the first page does not
// need: once the view has painted the first page it loaded, or after a
// fallback time when no page is shown (hidden start, no connection). Work
// held back until then does not compete with the first page for the
// processor or the databases.
class FirstPaintGate : public QObject
{
    Q_OBJECT

public:
    static const int kFallbackMs = 5000;

    explicit FirstPaintGate(QWebView *view, int fallbackMs = kFallbackMs, QObject *parent = nullptr);

    bool hasOpened() const;

signals:
    // Emitted once.
    void opened();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void open();

    QWebView *m_view;
    QTimer *m_fallback;
    bool m_pageLoaded = false;
    bool m_opened = false;
};
