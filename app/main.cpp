/*
 * Returns prepare()'s status when it is zero or more; otherwise runs exec().
 */
#include "app/Startup.h"

int main(int argc, char **argv)
{
    Startup startup(argc, argv);
    const int status = startup.prepare();
    if (status >= 0)
        return status;
    return startup.exec();
}
