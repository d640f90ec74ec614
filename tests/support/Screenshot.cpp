/*
 * Grabs the widget's picture into the artifacts folder, creating the folder first; the returned
 * path is empty when saving fails.
 */
#include "Screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

QString saveScreenshot(QWidget *widget, const QString &name)
{
    QString dir = qEnvironmentVariable("SWC_TEST_ARTIFACTS");
    if (dir.isEmpty())
        dir = QStringLiteral(SWC_BINARY_DIR "/test-artifacts");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget->grab().save(path) ? path : QString();
}
