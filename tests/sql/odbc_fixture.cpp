/*
 * Supplies the SQL tests with their databases: it locates installed ODBC driver libraries, makes
 * and removes temporary directories, runs single statements over ODBC, and starts a PostgreSQL
 * cluster on demand. The cluster object is registered as a googletest global environment during
 * static initialisation, but it starts only when postgresConnectionString is first called.
 * googletest calls its TearDown at the end of the run, which stops the server and deletes its
 * directory. If any step of starting fails, the connection string stays empty and callers skip.
 */
#include "odbc_fixture.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace usorn::test {

std::string odbcDriverPath(const std::string& fileName) {
    // The first readable match wins; the x86-64 and ARM64 multiarch directories are tried before
    // the plain one.
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc/", "/usr/lib/aarch64-linux-gnu/odbc/", "/usr/lib/odbc/"}) {
        std::string path = std::string(dir) + fileName;
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    return {};
}

std::string makeTempDir() {
    char tmpl[] = "/tmp/usorn-sql-XXXXXX";
    // mkdtemp fills in the X's in place and creates the directory. A null result becomes empty
    // text.
    const char* dir = mkdtemp(tmpl);
    return dir ? dir : "";
}

void removeTree(const std::string& dir) {
    // The empty check keeps rm from running on a blank path. The path is single-quoted for the
    // shell.
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

// Each call opens its own environment and connection and frees them before returning.
// SQL_SUCCEEDED also accepts success with information, so a statement that only raises a notice
// returns true here.
bool execSql(const std::string& connectionString, const std::string& statement) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool ok = false;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connectionString.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                       SQL_DRIVER_NOPROMPT))) {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        ok = SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)statement.c_str(), SQL_NTS));
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return ok;
}

namespace {

// One PostgreSQL cluster in a temporary directory, listening only on a Unix
// socket there. The server refuses to run as root, so as root it runs as the
// "postgres" account.
class PostgresCluster : public ::testing::Environment {
public:
    // Started on first use, so tests that need no server pay nothing.
    void start() {
        // tried_ makes start do its work at most once per program, even when it fails, so later
        // callers get the same string at once.
        if (tried_) return;
        tried_ = true;
        std::string bin = "/usr/lib/postgresql/15/bin/";
        // Both the server tools and the PostgreSQL ODBC driver must be present; otherwise nothing
        // is created.
        if (access((bin + "pg_ctl").c_str(), X_OK) != 0 || odbcDriverPath("psqlodbcw.so").empty()) return;
        dir_ = makeTempDir();
        if (dir_.empty()) return;
        std::string as;
        std::string user;
        // As root, the directory must belong to postgres, and every server command runs as that
        // account through runuser.
        if (geteuid() == 0) {
            struct passwd* pw = getpwnam("postgres");
            if (!pw) return;
            if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
            as = "runuser -u postgres -- ";
            user = "postgres";
        } else {
            // Otherwise the database superuser is named after the current login.
            user = getpwuid(geteuid())->pw_name;
        }
        std::string data = dir_ + "/data";
        std::string quiet = " >" + dir_ + "/setup.log 2>&1";
        // With trust authentication, the connection string needs no password. Setup output goes to
        // setup.log in the directory.
        if (std::system((as + bin + "initdb -A trust -U " + user + " -D " + data + quiet).c_str()) != 0) return;
        // An empty listen_addresses turns off TCP, so clients reach the server only through the
        // socket in dir_. fsync off skips disk syncs for this throwaway cluster.
        std::string options = "-c listen_addresses='' -k " + dir_ + " -p 54329 -c fsync=off";
        // -w makes pg_ctl wait, for up to 60 seconds, until the server accepts connections.
        if (std::system((as + bin + "pg_ctl -w -t 60 -D " + data + " -l " + dir_ + "/server.log -o \"" + options +
                         "\" start" + quiet)
                            .c_str()) != 0)
            return;
        started_ = true;
        // Servername is the socket directory rather than a host name, so the driver connects over
        // that Unix socket.
        connection() = "DRIVER=" + odbcDriverPath("psqlodbcw.so") + ";Servername=" + dir_ +
                       ";Port=54329;Database=postgres;Username=" + user;
        as_ = as;
        bin_ = bin;
    }
    // Immediate mode stops the server without a checkpoint. The directory is removed even if the
    // server never started.
    void TearDown() override {
        if (started_)
            std::system((as_ + bin_ + "pg_ctl -w -D " + dir_ + "/data -m immediate stop >/dev/null 2>&1").c_str());
        removeTree(dir_);
    }
    // A function-local static string, empty until start succeeds.
    static std::string& connection() {
        static std::string text;
        return text;
    }

private:
    std::string dir_, as_, bin_;
    bool tried_ = false;
    bool started_ = false;
};

// googletest takes ownership of the environment. The pointer kept here lets
// postgresConnectionString start it on first use.
PostgresCluster* const cluster =
    static_cast<PostgresCluster*>(::testing::AddGlobalTestEnvironment(new PostgresCluster));

}  // namespace

std::string postgresConnectionString() {
    cluster->start();
    return PostgresCluster::connection();
}

}  // namespace usorn::test
