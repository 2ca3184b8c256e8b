#pragma once
#include <string>

namespace usorn {

// The program directory: the directory of the running executable, or the
// value of the USORN_HOME environment variable when that is set and not
// empty. Settings, the service log and monitoring data live there.
std::string programDirectory();

// The platform's path separator.
inline constexpr char kPathSeparator = '/';

// dir + separator + name (no doubled separator).
std::string joinPath(const std::string& dir, const std::string& name);

}  // namespace usorn
