#pragma once

#include <QNetworkAccessManager>
#include <QNetworkRequest>

class QNetworkReply;

// A network access manager whose every reply has a size cap. A reply that
// announces a longer body (Content-Length) or delivers more bytes than its
// cap is aborted at once: it ends with OperationCanceledError, so whoever
// handles it treats it as the failure it is and keeps the data it has, and
// a hostile or broken server cannot fill the program's memory or disk.
//
// The cap is the manager's own, or the request's sizeCapAttribute (bytes,
// 64-bit) when set. A reply whose last bytes came with its end has finished
// before it could be aborted: handlers ask wasOverCap() as well as error().
class CappedNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    static constexpr QNetworkRequest::Attribute sizeCapAttribute =
        QNetworkRequest::Attribute(QNetworkRequest::User + 41);

    explicit CappedNetworkAccessManager(qint64 sizeCap, QObject *parent = nullptr);

    qint64 sizeCap() const;
    // The reply went over its cap (it was aborted, or it had finished
    // already); also true for an unread body longer than the request's
    // sizeCapAttribute.
    static bool wasOverCap(const QNetworkReply *reply);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    static void watch(QNetworkReply *reply, qint64 cap);
    static void refuse(QNetworkReply *reply, qint64 cap, qint64 size);

    qint64 m_sizeCap;
};
