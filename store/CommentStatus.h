#pragma once

#include <QString>

// The days on which the user last scored and last commented a package, as
// "yyyy-MM-dd" texts; empty when never.
struct CommentStatus
{
    QString packageName;
    QString scoreDate;
    QString commentDate;
};
