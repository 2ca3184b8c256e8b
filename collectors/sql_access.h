#pragma once
// A database connection for the configuration export, opened the same way as
// the database collector's (without the driver check).
#include <sql.h>

#include <string>

namespace usorn {

class SQLAccess {
public:
    SQLAccess() = default;
    SQLAccess(const SQLAccess&) = delete;
    SQLAccess& operator=(const SQLAccess&) = delete;
    virtual ~SQLAccess();

    // False on failure, with lastError filled and both handles freed.
    bool connect(const std::string& connectionString);

    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    std::string lastError;
};

}  // namespace usorn
