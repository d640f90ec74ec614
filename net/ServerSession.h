#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class CommentUploader;
class QNetworkAccessManager;
class QNetworkReply;
class SoftwareReportHandler;

// The program's conversation with the publishing server: install and
// upgrade reports with their answers, and the offline comment queue's
// uploads. Each has an access manager of its own whose replies are capped
// (an answer is one short JSON text), and each reply is handled here.
class ServerSession : public QObject
{
    Q_OBJECT

public:
    explicit ServerSession(QObject *parent = nullptr);

    // GET <server>/fetchsoftware.action?swid=<id>&type=<type>; the answer
    // goes into the installed-software store (SoftwareReportHandler).
    QNetworkReply *reportSoftwareAction(const QString &softwareId, const QString &type);
    // Sends the next batch of queued comments unless one is in flight.
    void uploadComments();

    QNetworkAccessManager *reportManager() const;
    CommentUploader *commentUploader() const;

    // The request of a report, for the manager and for tests.
    static QUrl reportUrl(const QString &baseUrl, const QString &softwareId, const QString &type);

    // The answers, each handled once and deleted later; a null reply is
    // ignored. The access managers' replies come here by themselves.
    void reportAnswered(QNetworkReply *reply);
    void commentsAnswered(QNetworkReply *reply);

signals:
    // The server took a batch and more comments wait.
    void commentBatchAccepted();

private:

    QNetworkAccessManager *m_reportManager;
    QNetworkAccessManager *m_commentManager;
    SoftwareReportHandler *m_reportHandler;
    CommentUploader *m_commentUploader;
};
