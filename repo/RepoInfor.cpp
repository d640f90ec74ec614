/*
 * Converts a source entry to a variant map for pages and registers it as a Qt meta-type.
 */
#include "repo/RepoInfor.h"

QVariantMap RepoInfor::toVariantMap() const
{
    QVariantMap map{{QStringLiteral("name"), name},     {QStringLiteral("version"), version},
                    {QStringLiteral("source"), source}, {QStringLiteral("path"), path},
                    {QStringLiteral("active"), active}, {QStringLiteral("type"), type}};
    // An empty refusal is left out of the map rather than stored empty.
    if (!refusal.isEmpty())
        map.insert(QStringLiteral("refusal"), refusal);
    return map;
}

void RepoInfor::registerMetaType()
{
    qRegisterMetaType<RepoInfor>("RepoInfor");
}
