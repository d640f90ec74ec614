#pragma once

#include <QString>

// A Debian "Description" field: the synopsis line and the extended text,
// whose lines start with a blank and whose " ." lines are empty lines.
class DebianDescription final
{
public:
    explicit DebianDescription(const QString &field);

    QString synopsis() const;
    QString extended() const;

private:
    QString m_synopsis;
    QString m_extended;
};
