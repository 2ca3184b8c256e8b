# ODBC driver manager and its installer library (unixODBC).
pkg_check_modules(ODBC REQUIRED IMPORTED_TARGET odbc odbcinst)
target_link_libraries(usorn_core PUBLIC PkgConfig::ODBC)
# Stack unwinding and symbols of other processes (elfutils).
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)
target_link_libraries(usorn_core PUBLIC PkgConfig::LIBDW)
# The system journal (sd-journal).
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(usorn_core PUBLIC PkgConfig::LIBSYSTEMD)
# Spreadsheet reports.
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
target_link_libraries(usorn_core PUBLIC PkgConfig::XLSXWRITER)
# Zip archives (written by the configuration capture, read back by tests).
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_link_libraries(usorn_core PUBLIC PkgConfig::MINIZIP)
