#pragma once

#include "store/ISoftwareModel.h"

#include <QHash>
#include <QList>
#include <QString>

// The catalogue entries of every package of the native architecture that
// APT's lists (and the dpkg status) offer, at its candidate version.
class AptCatalogueSource final
{
public:
    // False with a message in error() when APT cannot be initialised or its
    // cache cannot be built.
    bool read(QList<ISoftwareModel> &entries, qint64 checkedTime);
    QString error() const;
    // APT's native architecture, known once read() succeeded.
    QString nativeArchitecture() const;
    // APT's lists folder (Dir::State::Lists), known once read() succeeded.
    QString listsFolder() const;
    // Package -> the md5 of its entry's Debian description, which names the
    // translations of that text.
    const QHash<QString, QString> &descriptionMd5() const;

private:
    QString m_error;
    QString m_nativeArch;
    QString m_listsFolder;
    QHash<QString, QString> m_descriptionMd5;
};
