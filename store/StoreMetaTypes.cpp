/*
 * Registers the five store record types with the meta-type system by name.
 */
#include "store/StoreMetaTypes.h"

#include "store/ISoftwareModel.h"
#include "store/OfflineComment.h"
#include "store/PageModel.h"
#include "store/SoftCategoryModel.h"
#include "store/SoftwareModel.h"

// Must run before any of these types crosses a queued connection, which finds types by the names
// registered here.
void StoreMetaTypes::registerAll()
{
    qRegisterMetaType<SoftwareModel>("SoftwareModel");
    qRegisterMetaType<ISoftwareModel>("ISoftwareModel");
    qRegisterMetaType<SoftCategoryModel>("SoftCategoryModel");
    qRegisterMetaType<OfflineComment>("OfflineComment");
    qRegisterMetaType<PageModel>("PageModel");
}
