#pragma once

#include "store/CommentStatus.h"

#include <QObject>
#include <QString>

// Per package, the day the user last scored (kind 1) and last commented
// (kind 2) it (orb_commentstatus on comment_connection).
class CommentStatusDao : public QObject
{
public:
    enum Kind { Score = 1, Comment = 2 };

    explicit CommentStatusDao(QObject *parent = nullptr);

    // Records today's local date for the kind; another kind is a no-op.
    void markToday(int kind, const QString &packageName);
    CommentStatus findStatus(const QString &packageName);
};
