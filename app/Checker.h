#pragma once

#include <QObject>

class QProcess;

// Asks "check.sh" of the program directory for the process id of an
// instance that is already running; 0 means none (or an answer that is not
// a number).
class Checker : public QObject
{
    Q_OBJECT

public:
    explicit Checker(QObject *parent = nullptr);
    ~Checker() override;

    int check();

private slots:
    void readResult();

private:
    QProcess *m_process;
    QByteArray m_output;
    int m_result = 0;
};
