#pragma once
// File-name patterns as the Windows file system matches them: "*" stands for
// any run of characters, "?" for exactly one, letters match regardless of
// case, "*.*" matches every name and a trailing ".*" also matches a name that
// ends where the dot would stand ("x.*" matches "x"). Names that are not
// valid UTF-8 are matched byte by byte.
#include <string_view>

namespace usorn {

bool matchesWildcard(std::string_view pattern, std::string_view name);

// True when the pattern matches every name ("*", "*.*", "**", ...).
bool matchesEveryName(std::string_view pattern);

}  // namespace usorn
