#include "app/ProcessDefaults.h"

#include <QByteArray>
#include <QtGlobal>

void ProcessDefaults::apply()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
}
