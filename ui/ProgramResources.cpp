/*
 * Registers the compiled-in resources once; the static flag makes repeated calls do nothing.
 */
#include "ui/ProgramResources.h"

#include <QtGlobal>

void registerProgramResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(registered)
}
