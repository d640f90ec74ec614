#pragma once

#include "repo/SourceChoices.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

class AptSourceDeviceManage;
class QComboBox;
class QThread;
class RepoSwitch;

// The repository source box of the status bar, the choices of
// repo/SourceConnection: fills it with the sources on offer and applies the
// chosen one (APT source through the helper, catalogue connections,
// connection status, package-list refresh).
//
// A medium becomes the source only once the helper has said yes to its
// source list: the helper is asked off the GUI thread (the user may be
// typing a password), the box keeps showing the source in use meanwhile,
// and on "no" nothing changes: the catalogue connections stay where they
// were.
class RepoSourceBox : public SourceChoices
{
    Q_OBJECT

public:
    RepoSourceBox(QComboBox *box, AptSourceDeviceManage *media, RepoSwitch *repoSwitch,
                  QObject *parent = nullptr);
    ~RepoSourceBox() override;

    // Defaults: the program directory, the system's local list file and
    // the deployment's network source line.
    void setProgramDir(const QString &dir);
    void setLocalListPath(const QString &path);
    void setNetworkSourceLine(const QString &line);

    QList<RepoInfor> buildSourceList() const;
    // The sources as maps, for pages.
    QVariantList showRepoInfor() const override;
    void fillSourceCombo(int flag) override;
    void changeSource(int index, int flag) override;
    // The entry of the current item; type 0 when the box is empty.
    RepoInfor currentEntry() const override;
    // A change to a medium waits for the helper's answer.
    bool isMediumPending() const;

signals:
    // 0 online, 1 local repository, -1 offline.
    void statusChanged(qint8 status);
    // The package lists must be refreshed (a local source was chosen).
    void packageListUpdateRequested();
    // The helper answered a change to a medium: taken (its list written,
    // the catalogue on the medium) or not (nothing changed).
    void mediumAnswered(const QString &source, bool taken);
    // A medium was chosen that cannot be a source; the reason for the user.
    void mediumRefused(const QString &reason);

private:
    void requestMedium(const RepoInfor &medium);
    void mediumAnswer(const RepoInfor &medium, bool taken);
    void applySelection(int index, int flag);
    void applyUnseenMedium(const RepoInfor &entry);
    static QString itemTextOf(const RepoInfor &entry);
    int indexOfSource(const QString &source) const;
    void showSourceInUse();
    void clearOtherActive(int index);
    void pointCatalogueAt(const QString &catalogueFile, const QString &categoryFile);
    bool readsFromMedium() const;
    void pointCatalogueAtNetwork();
    void startRepositoryCheck();
    RepoInfor entryAt(int index) const;
    void storeEntry(int index, const RepoInfor &entry);

    QComboBox *m_box;
    AptSourceDeviceManage *m_media;
    RepoSwitch *m_repoSwitch;
    QString m_programDir;
    QString m_dataDir;      // the network catalogue's folder
    QString m_localListPath;
    QString m_networkSourceLine;
    QThread *m_mediumRequest = nullptr;
    // The source line of the medium this session applied last; empty
    // while the network is in use.
    QString m_mediumInUse;
};
