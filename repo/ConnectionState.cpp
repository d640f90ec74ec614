/*
 * Turns a reported connection state into the program's state, letting the type of the repository
 * source in use override it. The result is stored in the shared offlineState and announced.
 */
#include "repo/ConnectionState.h"

#include "base/Globals.h"
#include "repo/RepoInfor.h"

ConnectionState::ConnectionState(QObject *parent)
    : QObject(parent)
{
}

qint8 ConnectionState::decide(qint8 reported, int sourceType)
{
    if (sourceType == RepoInfor::Network)
        return Online;
    if (sourceType == RepoInfor::Local)
        return LocalRepository;
    return reported;
}

void ConnectionState::report(qint8 reported, int sourceType)
{
    const qint8 status = decide(reported, sourceType);
    emit shown(status);
    // The changed signal fires only on a real change, while shown fires on every report.
    if (status != offlineState) {
        offlineState = status;
        emit changed(status);
    }
}

void ConnectionState::setNetworkUp(bool up)
{
    netState = up ? 0 : -1;
}

qint8 ConnectionState::status() const
{
    return qint8(offlineState);
}
