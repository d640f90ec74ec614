#include "CheckLimits.h"
#include "HelperPaths.h"
#include "HelperService.h"

#include <cstdio>
#include <glib-object.h>

int main()
{
    // Line by line, so the log keeps up with the calls it describes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    HelperPaths paths;
    CheckLimits limits;
    if (!HelperPaths::load(&paths) || !CheckLimits::load(&limits))
        return 2;

    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    HelperService service(paths, limits);
    // Without the bus or the name there is nothing to serve: exit, so that
    // bus activation can try again on the next call.
    if (!service.start())
        return 1;
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
