#pragma once

#include <QString>

// The account slots that the publishing server's pages may reach through
// ServerPageObject; the program pages' `Orb` (bridge/Orb) answers them.
class AccountSlots
{
public:
    virtual ~AccountSlots() = default;

    virtual void loginSuccess(const QString &userID, const QString &userName, const QString &accessToken,
                              const QString &reflashToken) = 0;
    virtual QString getUserID() = 0;
    virtual QString getUserName() = 0;
    virtual QString geturls() = 0;
};
