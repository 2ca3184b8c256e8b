#pragma once
// Runs the database metrics over ODBC: one statement per definition, each row
// of its first result one record, columns taken by position.
#include <sql.h>

#include <string>

#include "collectors/collector.h"

namespace usorn {

class SQLCollector : public ICollector {
public:
    static const char* const kDefaultConnectionString;
    static const char* const kOlderClientConnectionString;
    static const char* const kOlderClientDriver;

    SQLCollector() = default;
    SQLCollector(const SQLCollector&) = delete;
    SQLCollector& operator=(const SQLCollector&) = delete;
    ~SQLCollector() override;

    std::unique_ptr<MetricTable> collect(const MetricDef& def) override;
    // Connects on the first call of the program run; later calls answer
    // with the first result.
    bool prepare() override;
    void configure(const SettingsMap& settings) override;

    int16_t attempts = 0;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    std::string connectionString;
};

// Whether a row of the error-log tables is kept: its third column holds one
// of "failed", "error", "Error", "错误".
bool errorLogRowKept(const std::string& text);

}  // namespace usorn
