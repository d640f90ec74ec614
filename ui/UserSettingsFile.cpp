/*
 * Reads and writes the settings XML. readSwitches sets the global flags under configMutex, while
 * readDocument and writeDocument pass the whole document to the dialog.
 */
#include "ui/UserSettingsFile.h"

#include "base/Globals.h"

#include <QDomDocument>
#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>
#include <QTextStream>

namespace UserSettingsFile {

QString path()
{
    return QStringLiteral("%1/data/config.xml").arg(dataDir());
}

QString installedPath()
{
    return QStringLiteral("%1/data/config.xml").arg(programDir());
}

bool readDocument(const QString &filePath, QDomDocument *document)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // The parse result is ignored, so a file that opens but does not parse still returns true.
    document->setContent(&file);
    return true;
}

bool writeDocument(const QDomDocument &document, const QString &filePath)
{
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    document.save(stream, 4);
    stream.flush();
    // Commit only happens when the stream reports no error; a QSaveFile left uncommitted discards
    // its temporary file.
    return stream.status() == QTextStream::Ok && file.commit();
}

bool readSwitches(const QString &filePath)
{
    QDomDocument document;
    if (!readDocument(filePath, &document))
        return false;

    QMutexLocker lock(&configMutex);
    const QDomNodeList children = document.documentElement().childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode node = children.at(i);
        if (node.nodeName() == QLatin1String("bCreateDesktop"))
            bCreateDesktop = node.toElement().text() != QLatin1String("no");
        else if (node.nodeName() == QLatin1String("bAutoUpdate"))
            bAutoUpdate = node.toElement().text() != QLatin1String("no");
    }
    return true;
}

}
