#include "repo/RepoInfor.h"

QVariantMap RepoInfor::toVariantMap() const
{
    return {{QStringLiteral("name"), name},   {QStringLiteral("version"), version},
            {QStringLiteral("source"), source}, {QStringLiteral("path"), path},
            {QStringLiteral("active"), active}, {QStringLiteral("type"), type}};
}

void RepoInfor::registerMetaType()
{
    qRegisterMetaType<RepoInfor>("RepoInfor");
}
