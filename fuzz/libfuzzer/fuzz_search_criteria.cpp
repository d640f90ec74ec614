// libFuzzer harness: the search criteria that pages hand to the catalogue
// search. Whatever the criteria, the built condition must be one valid
// statement over the catalogue table, with a bound value for every "?".

#include "app/DbSchema.h"
#include "base/Globals.h"
#include "store/ISoftwareDao.h"

#include <cstdint>
#include <cstdlib>
#include <sqlite3.h>

namespace {

sqlite3 *catalogueDatabase()
{
    static sqlite3 *db = [] {
        sqlite3 *opened = nullptr;
        if (sqlite3_open(":memory:", &opened) != SQLITE_OK
            || sqlite3_exec(opened, DbSchema::catalogue.toUtf8().constData(), nullptr, nullptr, nullptr)
                != SQLITE_OK)
            std::abort();
        return opened;
    }();
    return db;
}

// Lines of "key=value"; the first byte picks the repository state.
QVariantMap criteriaOf(const QByteArray &bytes)
{
    QVariantMap criteria;
    for (const QByteArray &line : bytes.mid(1).split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            criteria.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return criteria;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    offlineState = bytes.isEmpty() ? qint16(0) : qint16(static_cast<int8_t>(bytes.at(0)) % 3);
    ISoftwareDao dao;
    const SqlCondition condition = dao.buildCondition(criteriaOf(bytes));

    const QByteArray sql = (QStringLiteral("select * from isoftware") + condition.text).toUtf8();
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(catalogueDatabase(), sql.constData(), sql.size(), &statement, &tail) != SQLITE_OK
        || !statement)
        std::abort(); // not a valid statement
    const bool oneStatement = tail == sql.constData() + sql.size();
    const bool allBound = sqlite3_bind_parameter_count(statement) == condition.values.size();
    sqlite3_finalize(statement);
    if (!oneStatement || !allBound)
        std::abort();
    return 0;
}
