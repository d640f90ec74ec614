#include "ui/UserSettingsFile.h"

#include "app/Globals.h"

#include <QDomDocument>
#include <QFile>
#include <QMutexLocker>

namespace UserSettingsFile {

QString path()
{
    return QStringLiteral("%1/data/config.xml").arg(programDir());
}

bool readSwitches(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QDomDocument document;
    document.setContent(&file);
    file.close();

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
