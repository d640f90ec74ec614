#pragma once

#include <QObject>
#include <QString>

// The keywords of catalogue searches that found nothing, with the time of
// the last such search (orb_searchlog on searchlog_connection).
class SearchLogDao : public QObject
{
public:
    explicit SearchLogDao(QObject *parent = nullptr);

    // One row per keyword (letter case counts); a repeat moves its time.
    void logSearchKeyword(const QString &keyword);
};
