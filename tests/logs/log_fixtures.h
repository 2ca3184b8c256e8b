#pragma once
// Fixture files of the log tests and small helpers around them.
#include <string>
#include <vector>

#include "logs/log_result.h"

namespace usorn::test {

inline std::string fixture(const std::string& name) { return std::string(USORN_TEST_SOURCE_DIR) + "/logs/fixtures/" + name; }

inline std::vector<std::string> keysOf(const LogResult& result) {
    std::vector<std::string> keys;
    for (const auto& entry : result.entries) keys.push_back(entry->key);
    return keys;
}

}  // namespace usorn::test
