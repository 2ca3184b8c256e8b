/*
 * Wraps the ODBC calls for one connection. allocateOdbcHandles sets up an ODBC 3 environment and a
 * connection with a one-second login time-out. connectSqlServer connects without prompting or
 * reports a masked diagnostic. freeOdbcHandles disconnects and frees. The handles are passed by
 * reference and set to null whenever they are freed, and freeOdbcHandles skips null handles, so it
 * may be called again after a failed connect.
 */
#include "collectors/odbc_connect.h"

#include <odbcinst.h>

#include <cctype>
#include <cstdio>

namespace usorn {

bool allocateOdbcHandles(SQLHENV& environment, SQLHDBC& connection) {
    // Both handles start out null, so any failure leaves null values behind rather than stale
    // ones.
    environment = SQL_NULL_HENV;
    connection = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) {
        environment = SQL_NULL_HENV;
        return false;
    }
    // ODBC requires the version attribute on the environment before a connection handle is
    // allocated from it; the return code is not checked.
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) {
        connection = SQL_NULL_HDBC;
        freeOdbcHandles(environment, connection);
        return false;
    }
    // Set before connecting, because the login time-out applies to the connect call; its return
    // code is not checked.
    SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
    return true;
}

void freeOdbcHandles(SQLHENV& environment, SQLHDBC& connection) {
    if (connection != SQL_NULL_HDBC) {
        // Disconnect comes before the connection handle is freed; its result is ignored when the
        // handle never connected.
        SQLDisconnect(connection);
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
        connection = SQL_NULL_HDBC;
    }
    if (environment != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        environment = SQL_NULL_HENV;
    }
}

bool connectSqlServer(SQLHENV& environment, SQLHDBC& connection, const std::string& connectionString,
                      std::string* error) {
    // Requires a connection from allocateOdbcHandles; after a failed connect both handles are
    // null, so a retry must allocate again.
    if (connection == SQL_NULL_HDBC) return false;
    SQLRETURN rc = SQLDriverConnect(connection, nullptr,
                                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                                    SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(rc)) return true;

    // The state holds five characters plus the terminator. Both buffers start zeroed, so the
    // message is terminated even if no diagnostic record is returned.
    SQLCHAR state[6] = {0};
    SQLCHAR message[512] = {0};
    SQLINTEGER nativeError = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(SQL_HANDLE_DBC, connection, 1, state, &nativeError, message, sizeof message, &length);
    // Secrets are masked before the text is printed or handed back.
    std::string text = maskConnectionSecrets(reinterpret_cast<char*>(message));
    std::printf("Connect to SQLServer failed: %s\n", text.c_str());
    std::fflush(stdout);
    if (error) *error = text;
    freeOdbcHandles(environment, connection);
    return false;
}

std::vector<std::string> installedOdbcDrivers() {
    std::vector<std::string> drivers;
    char buffer[2048 * 2] = {0};
    WORD used = 0;
    // One byte less than the buffer is passed, so the last byte stays zero and the list is always
    // terminated.
    if (!SQLGetInstalledDrivers(buffer, sizeof buffer - 1, &used)) return drivers;
    // The list is a sequence of zero-terminated names ending with an empty one.
    for (const char* p = buffer; *p && p < buffer + sizeof buffer; p += drivers.back().size() + 1)
        drivers.emplace_back(p);
    return drivers;
}

// Replaces the value of a PWD= or Password= key, matched case-insensitively, with "***".
// "DSN=x;PWD=abc;UID=u" gives "DSN=x;PWD=***;UID=u". The ';' after a plain value is kept. A braced
// value such as "Password={a;b}}c}" is consumed through its closing brace.
std::string maskConnectionSecrets(const std::string& text) {
    std::string out;
    size_t i = 0;
    auto keyAt = [&](size_t pos, const char* key) {
        size_t n = std::char_traits<char>::length(key);
        if (pos + n > text.size()) return false;
        for (size_t k = 0; k < n; ++k)
            if (std::tolower(static_cast<unsigned char>(text[pos + k])) != key[k]) return false;
        return true;
    };
    while (i < text.size()) {
        // A key counts only at the start of the text or after ';' or a space, so text such as
        // "xpwd=" inside another key is left alone.
        bool atStart = i == 0 || text[i - 1] == ';' || text[i - 1] == ' ';
        size_t keyLength = 0;
        if (atStart && keyAt(i, "pwd=")) keyLength = 4;
        else if (atStart && keyAt(i, "password=")) keyLength = 9;
        if (keyLength == 0) {
            out += text[i++];
            continue;
        }
        out.append(text, i, keyLength);
        i += keyLength;
        if (i < text.size() && text[i] == '{') {  // braced value may hold ';', "}}" is a '}'
            ++i;
            while (i < text.size()) {
                if (text[i] == '}' && i + 1 < text.size() && text[i + 1] == '}') {
                    i += 2;
                } else if (text[i] == '}') {
                    ++i;
                    break;
                } else {
                    ++i;
                }
            }
        } else {
            while (i < text.size() && text[i] != ';') ++i;
        }
        // "***" is written even when the value is empty.
        out += "***";
    }
    return out;
}

}  // namespace usorn
