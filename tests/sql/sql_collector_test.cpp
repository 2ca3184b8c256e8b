/*
 * Drives SQLCollector against real databases over ODBC: SQLite files through the SQLite driver,
 * and the shared PostgreSQL cluster from the fixture. Each fixture moves the working directory
 * into a fresh temporary directory, so the collector's sorn.log lands there. It then configures
 * CONNString, and tests hand the collector metric definitions built from XML. Tests check how rows
 * become records keyed 0000, 0001 and so on, the limits on value length and row count, the
 * error-log keyword filter, the failure log line, the single connection attempt, and the fallback
 * to a built-in string when an older client driver is listed. The password-masking and keyword
 * helpers are checked directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "collectors/odbc_connect.h"
#include "collectors/sql_collector.h"
#include "engine/metric_def.h"
#include "odbc_fixture.h"

using namespace usorn;
using namespace usorn::test;

namespace {

// Returns the whole file as bytes, or an empty string if it cannot be opened.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SqliteCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        driver = odbcDriverPath("libsqlite3odbc.so");
        // Skipping here leaves dir empty, and TearDown checks for that before touching the working
        // directory.
        if (driver.empty()) GTEST_SKIP() << "SQLite ODBC driver not installed";
        dir = makeTempDir();
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);  // sorn.log lands here
        // Database names a file inside the temporary directory, so each test gets its own
        // database.
        conn = "DRIVER=" + driver + ";Database=" + dir + "/test.db";
        collector.configure({{"CONNString", conn}});
    }
    void TearDown() override {
        if (!dir.empty()) {
            EXPECT_EQ(chdir(oldDir), 0);
            removeTree(dir);
        }
    }

    const MetricDef& define(const std::string& id, const std::string& sql, const std::vector<std::string>& fields) {
        // The SQL goes inside CDATA, so quotes and < need no escaping.
        std::string xml = "<m><metric id='" + id + "' type='sql'><script><![CDATA[" + sql + "]]></script><fields>";
        for (const auto& f : fields) xml += "<field name='" + f + "'/>";
        xml += "</fields></metric></m>";
        EXPECT_TRUE(loadMetricDefs(xml, defs));
        return *defs.at(id);
    }

    std::string driver, dir, conn;
    char oldDir[4096] = {0};
    MetricDefs defs;
    SQLCollector collector;
};

}  // namespace

TEST_F(SqliteCollectorTest, RowsOfSeveralTypesFillFieldsByPositionAndNullIsEmpty) {
    ASSERT_TRUE(execSql(conn, "CREATE TABLE t(a INTEGER, b REAL, c TEXT, d BLOB)"));
    ASSERT_TRUE(execSql(conn, "INSERT INTO t VALUES (1, 2.5, '中文', NULL), (NULL, -3, 'x', NULL)"));
    ASSERT_TRUE(collector.prepare());
    // Five fields, four columns: the fifth stays empty.
    auto table = collector.collect(define("q", "SELECT a, b, c, d FROM t ORDER BY c DESC", {"A", "B", "C", "D", "E"}));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->records.size(), 2u);
    const MetricRecord* r0 = table->findRecord("0000");
    EXPECT_EQ(r0->valueOf("A"), "1");
    EXPECT_EQ(r0->valueOf("B"), "2.5");
    EXPECT_EQ(r0->valueOf("C"), "中文");
    // NULL columns and fields past the last column both read as empty.
    EXPECT_EQ(r0->valueOf("D"), "");
    EXPECT_EQ(r0->valueOf("E"), "");
    // The second row's a is NULL, so its A field is empty.
    EXPECT_EQ(table->findRecord("0001")->valueOf("A"), "");
}

TEST_F(SqliteCollectorTest, LongValuesAreCutTo2047Bytes) {
    ASSERT_TRUE(collector.prepare());
    // The query yields one value far longer than the limit.
    auto table = collector.collect(define("long", "SELECT printf('%.5000c', 'y')", {"V"}));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->findRecord("0000")->valueOf("V"), std::string(2047, 'y'));
}

TEST_F(SqliteCollectorTest, ErrorLogKeepsOnlyRowsWhoseThirdColumnReportsAFailure) {
    ASSERT_TRUE(execSql(conn, "CREATE TABLE log(d TEXT, p TEXT, t TEXT)"));
    ASSERT_TRUE(execSql(conn,
                        "INSERT INTO log VALUES ('1','Logon','Login succeeded for user sa.'),"
                        "('2','Logon','Error: 18456, Severity: 14'),('3','spid','登录失败 错误 4060'),"
                        "('4','spid','Backup failed to complete'),('5','spid','error in lower case'),"
                        "('6','spid','ERROR upper case only')"));
    ASSERT_TRUE(collector.prepare());
    for (const char* id : {"SQLServerErrorLog", "SQLServerErrorLog1"}) {
        auto table = collector.collect(define(id, "SELECT * FROM log ORDER BY d", {"LogDate", "ProcessInfo", "Text"}));
        ASSERT_NE(table, nullptr);
        std::vector<std::string> dates;
        for (const auto& [key, record] : table->records) dates.push_back(record->valueOf("LogDate"));
        // Row 1 has no keyword, and row 6's ERROR does not match because matching is
        // case-sensitive. The four kept rows are renumbered from 0000.
        EXPECT_EQ(dates, (std::vector<std::string>{"2", "3", "4", "5"})) << id;
        EXPECT_EQ(table->records.begin()->first, "0000");
    }
    // Another id is not filtered.
    auto all = collector.collect(define("other", "SELECT * FROM log", {"LogDate", "ProcessInfo", "Text"}));
    // The same rows under another id all come through: six records.
    EXPECT_EQ(all->records.size(), 6u);
}

TEST_F(SqliteCollectorTest, AtMost2000RecordsAreKept) {
    ASSERT_TRUE(collector.prepare());
    // The recursive query yields the values 1 to 2500; rows after the 2000th are dropped.
    auto table = collector.collect(define(
        "many", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) SELECT i FROM n", {"I"}));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->records.size(), 2000u);
    // Keys count from 0000, so key 1999 holds the 2000th row, whose value is 2000.
    EXPECT_EQ(table->findRecord("1999")->valueOf("I"), "2000");
}

TEST_F(SqliteCollectorTest, FailingStatementGivesNoTableAndOneLogLine) {
    ASSERT_TRUE(collector.prepare());
    EXPECT_EQ(collector.collect(define("bad", "SELECT * FROM no_such_table", {"A"})), nullptr);
    // The log line is the metric id, a colon, the SQL, then "failed." and CRLF. The file sits in
    // the temporary working directory.
    EXPECT_EQ(readFile("sorn.log"), "bad:SELECT * FROM no_such_table failed.\r\n");
}

TEST_F(SqliteCollectorTest, LogLineIsCutTo511Bytes) {
    ASSERT_TRUE(collector.prepare());
    std::string sql = "SELECT '" + std::string(600, 'z') + "' FROM nothing_here";
    EXPECT_EQ(collector.collect(define("bad", sql, {"A"})), nullptr);
    std::string log = readFile("sorn.log");
    // 511 bytes of text followed by the two-byte CRLF.
    EXPECT_EQ(log.size(), 511u + 2);
    EXPECT_EQ(log.substr(0, 12), "bad:SELECT '");
}

TEST_F(SqliteCollectorTest, RefusedConnectionIsNotRetriedInTheSameRun) {
    SQLCollector refused;
    refused.configure({{"CONNString", "DRIVER=/nonexistent/driver.so;Database=x"}});
    // The connect failure message goes to standard output.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(refused.prepare());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Connect to SQLServer failed: "), std::string::npos) << out;
    EXPECT_EQ(refused.isReady(), 0);
    // A working string configured afterwards is not tried again.
    refused.configure({{"CONNString", conn}});
    EXPECT_FALSE(refused.prepare());
    // attempts stays at 1: the second prepare returns false without connecting again.
    EXPECT_EQ(refused.attempts, 1);
    // A collector that is not ready returns no table.
    EXPECT_EQ(refused.collect(define("q", "SELECT 1", {"A"})), nullptr);
}

TEST_F(SqliteCollectorTest, EmptyConnectionStringSettingKeepsTheConfiguredOne) {
    collector.configure({{"CONNString", ""}});
    // An empty CONNString setting is ignored, leaving the string set in SetUp.
    EXPECT_EQ(collector.connectionString, conn);
    EXPECT_TRUE(collector.prepare());
}

TEST_F(SqliteCollectorTest, OlderClientDriverInTheListSelectsTheOlderBuiltInString) {
    // The driver manager keeps its installer configuration once read, so the
    // check runs in a fresh copy of this test program whose configuration
    // lists a driver under the older client's name (backed by SQLite). The
    // configured string names a driver that does not exist; the older
    // built-in string ("DATABASE=MASTER") opens the file MASTER there.
    if (std::getenv("USORN_OLDER_CLIENT_CHILD")) {
        // Runs only in the re-executed copy. Passing makes that copy exit 0, which the parent
        // checks.
        SQLCollector older;
        older.configure({{"CONNString", "DRIVER=/nonexistent/driver.so;Database=x"}});
        EXPECT_TRUE(older.prepare());
        // MASTER is created in the working directory inherited from the parent, which is the
        // temporary directory.
        EXPECT_EQ(access("MASTER", F_OK), 0);
        return;
    }
    std::string iniDir = dir + "/odbcini";
    ASSERT_EQ(mkdir(iniDir.c_str(), 0755), 0);
    // The driver is registered under the older client's name but points at the SQLite driver
    // library.
    std::ofstream(iniDir + "/odbcinst.ini") << "[SQL Server Native Client 10.0]\nDriver=" << driver << "\n";
    std::ofstream(iniDir + "/odbc.ini") << "";
    // ODBCSYSINI and ODBCINSTINI point the driver manager at this directory. /proc/<pid>/exe
    // re-runs this same binary, filtered to this one test, with all output going to child.log.
    std::string command = "USORN_OLDER_CLIENT_CHILD=1 ODBCSYSINI='" + iniDir +
                          "' ODBCINSTINI=odbcinst.ini /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=SqliteCollectorTest.OlderClientDriverInTheListSelectsTheOlderBuiltInString"
                          " > child.log 2>&1";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << readFile("child.log");
    // The child's output must mention the older driver's name.
    EXPECT_NE(readFile("child.log").find("SQL Server Native Client 10.0"), std::string::npos);
}

TEST(MaskConnectionSecrets, HidesPasswordValues) {
    // PWD and Password are matched in any letter case, and only as whole keys, so MYPWD is left
    // alone. A braced value with a doubled }} runs to its closing brace, semicolons included, and
    // is replaced whole.
    const std::pair<const char*, const char*> cases[] = {
        {"DSN=x;UID=sa;PWD=secret;", "DSN=x;UID=sa;PWD=***;"},
        {"Server=a;Password={p;w}}d};UID=u", "Server=a;Password=***;UID=u"},
        {"pwd=abc", "pwd=***"},
        {"DRIVER=x;Trusted_Connection=yes", "DRIVER=x;Trusted_Connection=yes"},
        {"MYPWD=notakey;", "MYPWD=notakey;"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(maskConnectionSecrets(in), out) << in;
}

TEST(ErrorLogKeywords, MatchCaseSensitively) {
    EXPECT_TRUE(errorLogRowKept("Login failed for user"));
    EXPECT_TRUE(errorLogRowKept("Error: 824"));
    EXPECT_TRUE(errorLogRowKept("发生错误"));
    // Keywords match case-sensitively, so FAILED is not taken for failed.
    EXPECT_FALSE(errorLogRowKept("FAILED"));
    EXPECT_FALSE(errorLogRowKept("Login succeeded"));
}

// ------------------------------------------------------------- PostgreSQL

class PostgresCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The first call starts the shared cluster; an empty string means none could be started.
        conn = postgresConnectionString();
        if (conn.empty()) GTEST_SKIP() << "no PostgreSQL cluster on this machine";
        dir = makeTempDir();
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        collector.configure({{"CONNString", conn}});
        // Unlike the SQLite fixture, this one runs prepare in SetUp, so each test starts
        // connected.
        ASSERT_TRUE(collector.prepare());
    }
    void TearDown() override {
        if (!dir.empty()) {
            EXPECT_EQ(chdir(oldDir), 0);
            removeTree(dir);
        }
    }
    std::string conn, dir;
    char oldDir[4096] = {0};
    MetricDefs defs;
    SQLCollector collector;
};

TEST_F(PostgresCollectorTest, ConfigurationTableWithNineColumnsIsListed) {
    // IF NOT EXISTS and TRUNCATE keep reruns against the same cluster at exactly two rows. All the
    // statements go in one call.
    ASSERT_TRUE(execSql(conn,
                        "CREATE SCHEMA IF NOT EXISTS sys; CREATE TABLE IF NOT EXISTS sys.configurations("
                        "configuration_id int, name text, value int, minimum int, maximum int, value_in_use int,"
                        "description text, is_dynamic boolean, is_advanced boolean);"
                        "TRUNCATE sys.configurations;"
                        "INSERT INTO sys.configurations VALUES (1543,'min server memory (MB)',16,0,2147483647,16,"
                        "'Minimum size of server memory',true,true),(1544,'max server memory (MB)',4096,128,"
                        "2147483647,4096,'Maximum size of server memory',true,true)"));
    ASSERT_TRUE(loadMetricDefs("<m><metric id='SQLServerConfigurations' type='sql'><script>select * from "
                               "sys.configurations</script><fields><field name='ConfigID'/><field name='Name'/>"
                               "<field name='Value'/><field name='MinValue'/><field name='MaxValue'/>"
                               "<field name='ValueInUse'/><field name='Description'/><field name='IsDynamic'/>"
                               "<field name='IsAdvanced'/></fields></metric></m>",
                               defs));
    auto table = collector.collect(*defs.at("SQLServerConfigurations"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->records.size(), 2u);
    // Fields fill by column position, so the nine columns map to the nine fields in order. The
    // second row has key 0001.
    EXPECT_EQ(table->findRecord("0001")->valueOf("Name"), "max server memory (MB)");
    EXPECT_EQ(table->findRecord("0001")->valueOf("ValueInUse"), "4096");
}

TEST_F(PostgresCollectorTest, SuccessWithInformationCountsAsFailure) {
    ASSERT_TRUE(loadMetricDefs("<m><metric id='logspace' type='sql'><script>DO $$ BEGIN RAISE NOTICE 'note'; END "
                               "$$;</script><fields><field name='DBName'/></fields></metric></m>",
                               defs));
    // RAISE NOTICE makes the statement return success with information. The collector treats that
    // as failure, although execSql would count it as success.
    EXPECT_EQ(collector.collect(*defs.at("logspace")), nullptr);
    EXPECT_EQ(readFile("sorn.log"), "logspace:DO $$ BEGIN RAISE NOTICE 'note'; END $$; failed.\r\n");
}
