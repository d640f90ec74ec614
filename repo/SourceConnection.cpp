/*
 * Forwards network and media events to the source choices and turns the choice in use into a
 * connection state. Each network event updates the network flag, rebuilds the choices and then
 * reports a status. Media events only rebuild. Without choices set, rebuilds and source changes do
 * nothing, while status reports still reach the connection state.
 */
#include "repo/SourceConnection.h"

#include "repo/SourceChoices.h"

SourceConnection::SourceConnection(QObject *parent)
    : QObject(parent)
{
    // ConnectionState's two signals are re-emitted unchanged as this object's own.
    connect(&m_connection, &ConnectionState::shown, this, &SourceConnection::shown);
    connect(&m_connection, &ConnectionState::changed, this, &SourceConnection::changed);
}

void SourceConnection::setChoices(SourceChoices *choices)
{
    m_choices = choices;
}

SourceChoices *SourceConnection::choices() const
{
    return m_choices;
}

QVariantList SourceConnection::sourceList() const
{
    return m_choices ? m_choices->showRepoInfor() : QVariantList();
}

qint8 SourceConnection::status() const
{
    return m_connection.status();
}

void SourceConnection::changeStatus(qint8 status)
{
    // The source in use, once the box has one, decides the status; a
    // medium that cannot be a source is no source.
    const RepoInfor current = m_choices ? m_choices->currentEntry() : RepoInfor();
    // A current entry that carries a refusal text reports type 0 instead of its own type.
    m_connection.report(status, current.refusal.isEmpty() ? current.type : 0);
}

void SourceConnection::fillChoices(int flag)
{
    if (m_choices)
        m_choices->fillSourceCombo(flag);
}

void SourceConnection::isConnectedNetwork()
{
    m_connection.setNetworkUp(true);
    // The rebuild comes before the status report, so changeStatus reads the freshly chosen entry
    // rather than the previous one.
    fillChoices(SourceChoices::UserOrNetwork);
    changeStatus(0);
}

void SourceConnection::disConnectedNetwork()
{
    m_connection.setNetworkUp(false);
    fillChoices(SourceChoices::UserOrNetwork);
    changeStatus(-1);
}

void SourceConnection::repoDeviceAdded(const QString &repo)
{
    Q_UNUSED(repo) // the choices are rebuilt from the mount table
    fillChoices(SourceChoices::Device);
}

void SourceConnection::repoDeviceRemoved()
{
    fillChoices(SourceChoices::Device);
}

void SourceConnection::updateRepo()
{
    emit packageListUpdateDue();
}

void SourceConnection::changeSource(int index, int flag)
{
    if (m_choices)
        m_choices->changeSource(index, flag);
}

void SourceConnection::changeSource(int index)
{
    changeSource(index, SourceChoices::UserOrNetwork);
}

void SourceConnection::changeSource()
{
    changeSource(-1, SourceChoices::UserOrNetwork);
}
