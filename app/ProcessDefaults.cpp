#include "app/ProcessDefaults.h"

#include <QByteArray>
#include <QtGlobal>

#include <malloc.h>

void ProcessDefaults::apply()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
    // Every thread that allocates would otherwise get an arena of its own
    // (up to eight per core), each keeping freed memory of its own: two
    // arenas hold the same work in about 3 MB less at home.
    if (!qEnvironmentVariableIsSet("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 2);
}
