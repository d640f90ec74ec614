#include "ui/RepoSourceBox.h"

#include "base/DeploymentSettings.h"
#include "base/Globals.h"
#include "base/HelperCalls.h"
#include "base/HelperClient.h"
#include "repo/AptSourceDeviceManage.h"
#include "repo/RepoManager.h"
#include "repo/RepoSourceList.h"
#include "repo/RepoSwitch.h"
#include "store/SearchIndex.h"
#include "store/DbConnection.h"

#include "ui/UiLog.h"

#include <QComboBox>
#include <QDebug>
#include <QMutexLocker>
#include <QThread>

#include <memory>

RepoSourceBox::RepoSourceBox(QComboBox *box, AptSourceDeviceManage *media, RepoSwitch *repoSwitch,
                             QObject *parent)
    : SourceChoices(parent)
    , m_box(box)
    , m_media(media)
    , m_repoSwitch(repoSwitch)
    , m_programDir(programDir())
    , m_dataDir(dataDir())
    , m_localListPath(RepoSourceList::localListInUse())
    , m_networkSourceLine(DeploymentSettings::current().networkSourceLine())
{
}

RepoSourceBox::~RepoSourceBox()
{
    // A request still waiting for the user's answer finishes on its own;
    // its answer then goes nowhere.
    if (m_mediumRequest)
        m_mediumRequest->disconnect(this);
}

void RepoSourceBox::setProgramDir(const QString &dir)
{
    m_programDir = dir;
    m_dataDir = dir;
}

void RepoSourceBox::setLocalListPath(const QString &path)
{
    m_localListPath = path;
}

void RepoSourceBox::setNetworkSourceLine(const QString &line)
{
    m_networkSourceLine = line;
}

QList<RepoInfor> RepoSourceBox::buildSourceList() const
{
    const QStringList media = m_media ? m_media->mountedRepositories() : QStringList();
    return RepoSourceList::build(media, m_localListPath, m_networkSourceLine);
}

QVariantList RepoSourceBox::showRepoInfor() const
{
    // Built afresh, as the box is filled: a page cannot read the records
    // themselves, so each goes out as a map.
    QVariantList list;
    for (const RepoInfor &entry : buildSourceList())
        list.append(entry.toVariantMap());
    return list;
}

void RepoSourceBox::fillSourceCombo(int flag)
{
    const QList<RepoInfor> entries = buildSourceList();
    m_box->clear();
    for (const RepoInfor &entry : entries) {
        if (entry.type == RepoInfor::Network && netState == -1)
            continue;
        // The medium this session had in use and no longer sees was pulled
        // here: the box moves on from it as from any pulled medium.
        if (entry.type == RepoInfor::UnseenMedium && entry.source == m_mediumInUse)
            continue;
        m_box->addItem(itemTextOf(entry), QVariant::fromValue(entry));
        if (!entry.refusal.isEmpty())
            m_box->setItemData(m_box->count() - 1, entry.refusal, Qt::ToolTipRole);
        if (entry.active)
            m_box->setCurrentIndex(m_box->count() - 1);
    }
    if (m_box->count() == 0) {
        // Nothing to choose (offline, no medium): a catalogue read from a
        // medium that may have been pulled goes back to the network's files,
        // which stay in place, so no page reads a vanished file. A catalogue
        // that never left its start-up files stays where it is.
        if (readsFromMedium())
            pointCatalogueAtNetwork();
        emit statusChanged(-1);
    }
    // A box with a choice in it is shown again; the refill that emptied it
    // to one entry hid it. A source in use that this session cannot see is
    // always shown, so the user knows where packages come from.
    m_box->setVisible(m_box->count() >= 2 || currentEntry().type == RepoInfor::UnseenMedium);
    changeSource(-1, flag);
}

RepoInfor RepoSourceBox::entryAt(int index) const
{
    return m_box->itemData(index).value<RepoInfor>();
}

void RepoSourceBox::storeEntry(int index, const RepoInfor &entry)
{
    m_box->setItemData(index, QVariant::fromValue(entry));
}

RepoInfor RepoSourceBox::currentEntry() const
{
    return m_box->count() > 0 ? entryAt(m_box->currentIndex()) : RepoInfor();
}

void RepoSourceBox::clearOtherActive(int index)
{
    for (int i = 0; i < m_box->count(); ++i) {
        RepoInfor entry = entryAt(i);
        if (!entry.active)
            continue;
        if (i != index) {
            entry.active = false;
            storeEntry(i, entry);
        }
        return;
    }
}

void RepoSourceBox::changeSource(int index, int flag)
{
    if (!m_box || m_box->count() == 0 || index >= m_box->count())
        return;
    if (index < 0)
        index = m_box->currentIndex();
    if (index < 0)
        return;
    const RepoInfor selection = entryAt(index);
    if (!selection.refusal.isEmpty()) {
        qCDebug(uiLog).noquote() << "medium" << selection.path << "cannot be a source:" << selection.refusal;
        showSourceInUse();
        // Nothing else on offer: no source, whatever the medium's entry says.
        if (!currentEntry().refusal.isEmpty())
            emit statusChanged(netState == -1 ? qint8(-1) : qint8(0));
        emit mediumRefused(selection.refusal);
        return;
    }
    if (selection.type == RepoInfor::Local && !selection.active) {
        // Not before the helper said yes to the medium's list.
        requestMedium(selection);
        showSourceInUse();
        return;
    }
    applySelection(index, flag);
}

bool RepoSourceBox::isMediumPending() const
{
    return m_mediumRequest != nullptr;
}

void RepoSourceBox::requestMedium(const RepoInfor &medium)
{
    if (m_mediumRequest) {
        qCDebug(uiLog).noquote() << "medium" << medium.path << "not asked for: another change waits for its answer";
        return;
    }
    // What is in use now is written back if the helper takes away the
    // lists and then refuses the medium's.
    QString inUse;
    for (int i = 0; i < m_box->count() && inUse.isEmpty(); ++i) {
        if (entryAt(i).active)
            inUse = entryAt(i).source;
    }
    const QString removeLists = QString::fromLatin1(
        helperScriptCommand(m_programDir, QStringLiteral("removeAptlist.sh")).toUtf8());
    auto taken = std::make_shared<bool>(false);
    m_mediumRequest = QThread::create([taken, removeLists, medium, inUse] {
        const HelperClient helper(HelperClient::answerTimeoutMs);
        // Only the list written next may be in effect.
        if (helper.execShell(removeLists) != QLatin1String("yes"))
            return;
        if (RepoManager().repoManage(medium.source, HelperClient::answerTimeoutMs) == QLatin1String("yes")) {
            *taken = true;
            return;
        }
        if (!inUse.isEmpty())
            RepoManager().repoManage(inUse, HelperClient::answerTimeoutMs);
    });
    connect(m_mediumRequest, &QThread::finished, m_mediumRequest, &QObject::deleteLater);
    connect(m_mediumRequest, &QThread::finished, this, [this, taken, medium] {
        m_mediumRequest = nullptr;
        mediumAnswer(medium, *taken);
    });
    m_mediumRequest->start();
}

void RepoSourceBox::mediumAnswer(const RepoInfor &medium, bool taken)
{
    if (!taken) {
        qCDebug(uiLog).noquote() << "medium" << medium.path
                                 << "not taken: the helper did not write its source list; the source stays";
        showSourceInUse();
        emit mediumAnswered(medium.source, false);
        return;
    }
    const int index = indexOfSource(medium.source);
    if (index < 0) {
        // Pulled meanwhile: the box offers what is there now.
        fillSourceCombo(Device);
    } else {
        RepoInfor entry = entryAt(index);
        entry.active = false;
        storeEntry(index, entry);
        m_box->setCurrentIndex(index);
        applySelection(index, UserOrNetwork);
    }
    emit mediumAnswered(medium.source, true);
}

void RepoSourceBox::applySelection(int index, int flag)
{
    clearOtherActive(index);
    RepoInfor selection = entryAt(index);
    if (selection.type == RepoInfor::UnseenMedium) {
        applyUnseenMedium(selection);
        return;
    }
    const bool local = selection.type == RepoInfor::Local;
    m_mediumInUse = local ? selection.source : QString();
    if (local) {
        pointCatalogueAt(selection.path + QStringLiteral("/softcenter/softwarecenter2.db"),
                         selection.path + QStringLiteral("/softcenter/softwarecenter3.db"));
        emit statusChanged(1);
    } else {
        pointCatalogueAtNetwork();
        emit statusChanged(0);
    }
    if (!selection.active) {
        // A medium's list is written already (requestMedium).
        if (!local)
            RepoManager().repoManage(selection.source);
        selection.active = true;
        storeEntry(index, selection);
        if (local) {
            emit packageListUpdateRequested();
            return;
        }
        if (flag == UserOrNetwork)
            startRepositoryCheck();
        return;
    }
    if (!local && flag == UserOrNetwork)
        startRepositoryCheck();
}

void RepoSourceBox::applyUnseenMedium(const RepoInfor &entry)
{
    // The machine's list names a medium this session cannot read (another
    // user's, or one not plugged in): it stays as it is, whatever the
    // network does; only this user's own choice in the box changes it. The
    // catalogue stays with the network's files, which this user can read.
    qCDebug(uiLog).noquote() << "the source in use is a medium this session cannot see:" << entry.source;
    m_mediumInUse.clear();
    if (readsFromMedium())
        pointCatalogueAtNetwork();
    emit statusChanged(netState == -1 ? qint8(-1) : qint8(0));
}

QString RepoSourceBox::itemTextOf(const RepoInfor &entry)
{
    const QString text = RepoSourceList::itemText(entry);
    return entry.refusal.isEmpty() ? text : text + QStringLiteral(" — ") + entry.refusal;
}

int RepoSourceBox::indexOfSource(const QString &source) const
{
    for (int i = 0; i < m_box->count(); ++i) {
        if (entryAt(i).source == source)
            return i;
    }
    return -1;
}

void RepoSourceBox::showSourceInUse()
{
    for (int i = 0; i < m_box->count(); ++i) {
        if (entryAt(i).active) {
            m_box->setCurrentIndex(i);
            return;
        }
    }
}

void RepoSourceBox::pointCatalogueAt(const QString &catalogueFile, const QString &categoryFile)
{
    {
        // No store operation may run on a connection while it is replaced.
        QMutexLocker lock(&dbMutex);
        catalogueDbPath = catalogueFile;
        categoryDbPath = categoryFile;
        addConnection(DbConnection::Catalogue, catalogueFile);
        addConnection(DbConnection::Category, categoryFile);
    }
    SearchIndex::refreshInBackground(catalogueFile);
}

bool RepoSourceBox::readsFromMedium() const
{
    // Set by the first switch of source; empty while the start-up files serve.
    return !catalogueDbPath.isEmpty() && catalogueDbPath != m_dataDir + QStringLiteral("/softwarecenter2.db");
}

void RepoSourceBox::pointCatalogueAtNetwork()
{
    pointCatalogueAt(m_dataDir + QStringLiteral("/softwarecenter2.db"),
                     m_dataDir + QStringLiteral("/softwarecenter3.db"));
}

void RepoSourceBox::startRepositoryCheck()
{
    if (m_repoSwitch && !m_repoSwitch->isRunning())
        m_repoSwitch->start(QThread::InheritPriority);
}
