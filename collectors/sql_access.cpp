/*
 * Opens an ODBC connection, first freeing any handles left by an earlier connect so the object can
 * reconnect; the destructor frees whatever is still held.
 */
#include "collectors/sql_access.h"

#include "collectors/odbc_connect.h"

namespace usorn {

SQLAccess::~SQLAccess() { freeOdbcHandles(environment, connection); }

bool SQLAccess::connect(const std::string& connectionString) {
    freeOdbcHandles(environment, connection);
    lastError.clear();
    if (!allocateOdbcHandles(environment, connection)) {
        lastError = "cannot allocate ODBC handles";
        return false;
    }
    return connectSqlServer(environment, connection, connectionString, &lastError);
}

}  // namespace usorn
