#pragma once

#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>

// A polkit authority stand-in on the (private) system bus: python-dbusmock's
// polkitd template with control over held checks. Start the PrivateSystemBus
// first. By default every action is denied. The stand-in ignores who asks.
class PolkitStub final
{
public:
    PolkitStub();
    ~PolkitStub();

    bool start();
    void stop();
    qint64 pid() const;

    // Allow exactly these actions (an empty list denies everything).
    bool setAllowed(const QStringList &actionIds);
    // Allow or deny every action not named in setAllowed().
    bool allowAll(bool allow);

    // Checks of these actions (unless allowed) answer "challenge": not
    // authorized, but the user could authenticate.
    bool setChallenged(const QStringList &actionIds);

    // One authorization check the stand-in was asked: the action and
    // whether the caller let polkit ask the user.
    struct Check
    {
        QString actionId;
        bool mayAsk = false;
        bool operator==(const Check &other) const
        {
            return actionId == other.actionId && mayAsk == other.mayAsk;
        }
    };
    // The checks asked since the last clearChecks(), oldest first; false in
    // *ok when the stand-in could not be asked.
    QList<Check> checks(bool *ok = nullptr);
    bool clearChecks();

    // While held, authorization checks wait until released.
    bool holdChecks(bool hold);
    int heldCheckCount();
    // Wait until at least `count` checks are held; false on time-out.
    bool waitForHeldChecks(int count, int timeoutMs = 5000);
    // Answers the newest held check only.
    bool releaseNewestCheck();
    // Answers the oldest held check only.
    bool releaseOldestCheck();
    // Answers every held check, oldest first.
    bool releaseAllChecks();

private:
    bool callMock(const QString &method, const QVariantList &arguments,
                  QVariant *result = nullptr);

    QProcess m_process;
};
