#pragma once
// Real databases for the database collector's tests: SQLite files through
// SQLite's ODBC driver, and a throwaway PostgreSQL cluster through its ODBC
// driver, started once for the test program and stopped at its end.
#include <string>

namespace usorn::test {

// Path of an ODBC driver library of this machine ("" when not installed).
std::string odbcDriverPath(const std::string& fileName);

// A fresh temporary directory (removed by removeTree).
std::string makeTempDir();
void removeTree(const std::string& dir);

// Runs one statement on a connection string; false when it fails.
bool execSql(const std::string& connectionString, const std::string& statement);

// Connection string of the PostgreSQL cluster, or "" when none could be
// started on this machine.
std::string postgresConnectionString();

}  // namespace usorn::test
