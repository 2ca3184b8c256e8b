#pragma once
// Opening an ODBC connection the way the database collector and the
// configuration export both do: ODBC 3, a one-second login time-out, no
// prompting.
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace usorn {

// Allocates the environment (ODBC 3) and a connection handle with a login
// time-out of 1 second. False when a handle cannot be allocated (both are
// then freed and null).
bool allocateOdbcHandles(SQLHENV& environment, SQLHDBC& connection);

// Connects the allocated connection with the connection string, without
// prompting. On failure writes "Connect to SQLServer failed: %s\n" with the
// first diagnostic (up to 511 bytes, secrets masked) to standard output,
// frees both handles, sets them to null, stores the text in error and fails.
bool connectSqlServer(SQLHENV& environment, SQLHDBC& connection, const std::string& connectionString,
                      std::string* error = nullptr);

void freeOdbcHandles(SQLHENV& environment, SQLHDBC& connection);

// The names of the ODBC drivers the driver manager has installed; empty when
// the list cannot be read.
std::vector<std::string> installedOdbcDrivers();

// The connection string with the values of PWD and Password replaced by
// "***", for anything that is shown or logged.
std::string maskConnectionSecrets(const std::string& text);

}  // namespace usorn
