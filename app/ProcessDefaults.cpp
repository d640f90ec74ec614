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
    // The pages' scripts are small and run in short bursts: the script
    // engine's interpreter runs them without the JIT compilers, whose code
    // and compiled output would otherwise stay resident (bench/README.md).
    // The engine reads its options from the environment when its first
    // page is made, after this.
    if (!qEnvironmentVariableIsSet("JSC_useJIT"))
        qputenv("JSC_useJIT", QByteArrayLiteral("false"));
}
