#include "app/ProcessDefaults.h"

#include <QByteArray>
#include <QList>
#include <QWindow>
#include <QtGlobal>

#include <malloc.h>

namespace {

// The variables apply() set, not the user.
QList<QByteArray> &setByTheProgram()
{
    static QList<QByteArray> names;
    return names;
}

void setUnlessSet(const char *name, const QByteArray &value)
{
    if (qEnvironmentVariableIsSet(name))
        return;
    qputenv(name, value);
    setByTheProgram() << QByteArray(name);
}

} // namespace

void ProcessDefaults::apply()
{
    setUnlessSet("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
    // Every thread that allocates would otherwise get an arena of its own
    // (up to eight per core), each keeping freed memory of its own: two
    // arenas hold the same work in about 3 MB less at home.
    if (!qEnvironmentVariableIsSet("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 2);
    // Blocks of 256 KB and more get mappings of their own and go back to
    // the system when freed. Left to itself the allocator raises that limit
    // to the largest block freed so far (up to 32 MB): after the package
    // cache's build, megabyte blocks would be carved from the arenas, and
    // what they leave behind would stay resident (about 3 MB at home).
    if (!qEnvironmentVariableIsSet("MALLOC_MMAP_THRESHOLD_"))
        mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    // The pages' scripts are small and run in short bursts: the script
    // engine's interpreter runs them without the JIT compilers, whose code
    // and compiled output would otherwise stay resident (bench/README.md).
    // The engine reads its options from the environment when its first
    // page is made, after this.
    setUnlessSet("JSC_useJIT", QByteArrayLiteral("false"));
}

void ProcessDefaults::releaseFromEnvironment()
{
    // The platform reads QT_XCB_GL_INTEGRATION when the first window that
    // may draw with OpenGL is made, and keeps its choice: a hidden one made
    // now settles it while the variable still holds, even in a run that
    // starts hidden in the tray and shows no window yet.
    if (setByTheProgram().contains("QT_XCB_GL_INTEGRATION")) {
        QWindow settle;
        settle.setSurfaceType(QSurface::RasterGLSurface);
        settle.create();
        settle.destroy();
    }
    for (const QByteArray &name : setByTheProgram())
        qunsetenv(name.constData());
    setByTheProgram().clear();
}
