#pragma once

#include "repo/RepoInfor.h"

#include <QObject>
#include <QVariantList>

// The sources the user can choose from, as the connection sees them: the
// status bar's source box implements it (ui/RepoSourceBox). A QObject, so
// that the connection notices when the box has gone with its window.
class SourceChoices : public QObject
{
    Q_OBJECT

public:
    // flag 0: a user choice or a connectivity change, which may start the
    // network repository check; flag 1: a media change, which never does.
    enum Flag { UserOrNetwork = 0, Device = 1 };

    explicit SourceChoices(QObject *parent = nullptr);

    // Builds the choices afresh and applies the one in use.
    virtual void fillSourceCombo(int flag) = 0;
    // Applies the choice at index (-1: the current one).
    virtual void changeSource(int index, int flag) = 0;
    // The choice in use; type 0 when there is none.
    virtual RepoInfor currentEntry() const = 0;
    // The sources as maps, for pages.
    virtual QVariantList showRepoInfor() const = 0;
};
