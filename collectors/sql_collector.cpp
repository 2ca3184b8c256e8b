/*
 * Gathers the database metrics over ODBC. A run calls configure, which may set the connection
 * string, then prepare once. prepare allocates the handles, lists the installed drivers, connects
 * and recreates a stored procedure that reports per-database file sizes. collect then runs each
 * definition's script on its own statement handle and turns every fetched row into a record,
 * filling the definition's fields by column position. It stops at the row cap and, for the two
 * error-log metrics, drops rows whose third column holds none of the error keywords.
 */
#include "collectors/sql_collector.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "collectors/collector_error_log.h"
#include "collectors/odbc_connect.h"
#include "engine/text_codec.h"

namespace usorn {

// Local server, integrated login, 5-second connect timeout; used when configure supplied no
// string.
const char* const SQLCollector::kDefaultConnectionString =
    "DRIVER={SQL Server Native Client 11.0};SERVER=localhost;DATABASE=MASTER;Trusted_Connection=yes;Connect "
    "Timeout=5";
// Replaces whatever string was chosen, configured or default, whenever prepare finds the older
// client driver installed.
const char* const SQLCollector::kOlderClientConnectionString =
    "DRIVER={SQL Server Native Client 10.0};SERVER=localhost;DATABASE=MASTER;Trusted_Connection=yes;Connect "
    "Timeout=5";
const char* const SQLCollector::kOlderClientDriver = "SQL Server Native Client 10.0";

namespace {

// Per-collect cap: fetching stops once the table holds 2000 records, even if the result has more
// rows.
constexpr size_t kMaxRecords = 2000;
// One column value; the last byte is kept for the terminator, so at most 2047 bytes of text
// survive.
constexpr size_t kValueBuffer = 2048;
constexpr size_t kLogLineBytes = 511;

const char* const kDropProcedure =
    "IF EXISTS(SELECT * FROM sys.procedures WHERE name = 'veySornQryFileProc')\r\n"
    "BEGIN\r\n"
    "PRINT 'drop dbo.veySornQryFileProc'\r\n"
    "DROP PROCEDURE dbo.veySornQryFileProc\r\n"
    "END\r\n";

// For every database, the procedure inserts one row per database file into a global temporary
// table, selects the rows with a used-space percentage, and drops the table again.
const char* const kCreateProcedure =
    "CREATE PROCEDURE dbo.veySornQryFileProc AS\r\n"
    "BEGIN\r\n"
    "DECLARE @SQL VARCHAR(5000)\r\n"
    "CREATE TABLE ##Results(dbname sysname, name sysname, physical_name NVARCHAR(260), type VARCHAR(12), SizeMb "
    "INT, UsedMb INT, MaxMb INT, isPer int, growth int)\r\n"
    "SELECT @SQL = 'USE [?] insert into ##Results select DB_NAME(), name,physical_name,type_desc,size/128, "
    "CAST(FILEPROPERTY(name, ''SpaceUsed'') AS decimal(19,4)) * 8 / 1024,max_size AS MaxSize "
    ",is_percent_growth,growth from sys.database_files'\r\n"
    "EXEC sys.sp_MSforeachdb @SQL\r\n"
    "select r.*, r.UsedMb * 100.0 / r.SizeMb UsedPercent from ##Results r\r\n"
    "drop table ##Results\r\n"
    "END\r\n";

// Runs a statement in its own handle; its result is not examined.
void executeIgnoringResult(SQLHDBC connection, const char* statement) {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    // If no statement handle can be allocated, the statement is silently not run.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle))) return;
    SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(statement)), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
}

void logFailure(const MetricDef& def) {
    // For example, id "X" with script "select 1" logs "X:select 1 failed.", cut to 511 bytes.
    std::string line = def.id + ":" + def.script + " failed.";
    appendCollectorErrorLog(gbTruncate(line, kLogLineBytes));
}

// Column i (from 1) as text: at most 2047 bytes, empty for NULL or a column
// that cannot be read.
std::string columnText(SQLHSTMT statement, SQLUSMALLINT column) {
    char buffer[kValueBuffer];
    std::memset(buffer, 0, sizeof buffer);
    SQLLEN indicator = 0;
    // A value longer than the buffer still returns a succeeding code, so it is kept, truncated,
    // rather than dropped.
    SQLRETURN rc = SQLGetData(statement, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) return {};
    buffer[kValueBuffer - 1] = '\0';
    return buffer;
}

}  // namespace

bool errorLogRowKept(const std::string& text) {
    // The match is a case-sensitive substring search, so "ERROR" alone does not keep a row.
    static const char* const keywords[] = {"failed", "error", "Error", "错误"};
    return std::any_of(std::begin(keywords), std::end(keywords),
                       [&](const char* k) { return text.find(k) != std::string::npos; });
}

SQLCollector::~SQLCollector() { freeOdbcHandles(environment, connection); }

void SQLCollector::configure(const SettingsMap& settings) {
    auto it = settings.find("CONNString");
    // A missing or empty setting leaves the previous connection string in place.
    if (it != settings.end() && !it->second.empty()) connectionString = it->second;
}

bool SQLCollector::prepare() {
    // Only the first call tries to connect; after a failure, every later call returns false
    // without retrying.
    if (attempts > 0) return ready != 0;
    ++attempts;
    std::string target = connectionString.empty() ? kDefaultConnectionString : connectionString;
    if (!allocateOdbcHandles(environment, connection)) {
        ready = 0;
        return false;
    }
    std::printf("Installed ODBC Drivers:\n");
    for (const std::string& driver : installedOdbcDrivers()) {
        std::printf("%s\n", driver.c_str());
        if (driver == kOlderClientDriver) target = kOlderClientConnectionString;
    }
    std::fflush(stdout);
    ready = connectSqlServer(environment, connection, target) ? 1 : 0;
    if (!ready) return false;
    std::printf("%s", kDropProcedure);
    std::fflush(stdout);
    // Dropping first lets the create succeed when a previous run left the procedure behind;
    // neither result is checked.
    executeIgnoringResult(connection, kDropProcedure);
    std::printf("%s", kCreateProcedure);
    std::fflush(stdout);
    executeIgnoringResult(connection, kCreateProcedure);
    return true;
}

std::unique_ptr<MetricTable> SQLCollector::collect(const MetricDef& def) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    // Each failure path frees what it allocated and logs the definition before returning null.
    if (connection == SQL_NULL_HDBC || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement))) {
        logFailure(def);
        return nullptr;
    }
    SQLRETURN rc = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(def.script.c_str())), SQL_NTS);
    if (rc != SQL_SUCCESS) {  // success with information counts as failure
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        logFailure(def);
        return nullptr;
    }
    auto table = std::make_unique<MetricTable>(def);
    bool errorLogFilter = def.id == "SQLServerErrorLog" || def.id == "SQLServerErrorLog1";
    // Ends at the cap, at the end of the result, or on a fetch error. On a table with isCollect 0,
    // every row lands under key "0", so the count stays at 1 and the cap is never reached.
    while (table->records.size() < kMaxRecords && SQL_SUCCEEDED(SQLFetch(statement))) {
        auto record = std::make_unique<MetricRecord>();
        bool kept = true;
        for (size_t i = 0; i < def.fields.size(); ++i) {
            std::string text = columnText(statement, static_cast<SQLUSMALLINT>(i + 1));
            // The filter looks only at the third column (i == 2), so a definition with fewer than
            // three fields keeps every row.
            if (errorLogFilter && i == 2 && !errorLogRowKept(text)) {
                kept = false;
                break;
            }
            auto field = std::make_unique<MetricField>(*def.fields[i]);
            field->addSample(text);
            record->setField(std::move(field));
        }
        // A dropped row takes no key, so kept rows stay numbered without gaps.
        if (!kept) continue;
        // The key comes from the record count, so the third kept row gets "0002".
        record->key = table->nextKey();
        table->addRecord(std::move(record));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    // Folds each field's samples into its value; callers read values only after this.
    table->finalizeAll();
    return table;
}

}  // namespace usorn
