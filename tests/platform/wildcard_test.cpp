/*
 * Checks wildcard matching of file names against a table of patterns, names and expected results.
 * Also checks the test that recognises patterns matching every name.
 */
#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace usorn {
namespace {

struct Case {
    const char* pattern;
    const char* name;
    bool matches;
};

// Matching is case-insensitive and covers the whole name. "*.log" rejects "app.log.1" and
// "app.logx" but accepts ".log", since * may match nothing. "?" consumes exactly one character,
// and an empty pattern matches nothing.
TEST(Wildcard, MatchesAsWindowsFileNamesDo) {
    const Case cases[] = {
        {"*", "anything.at.all", true},
        {"*", "noext", true},
        {"*.*", "noext", true},  // "*.*" is every name
        {"*.*", ".hidden", true},
        {"*.log", "app.log", true},
        {"*.log", "APP.LOG", true},
        {"*.log", "app.log.1", false},
        {"*.log", "app.logx", false},
        {"*.log", ".log", true},
        {"*.log", "log", false},
        {"monData*.log", "monData20261213.log", true},
        {"monData*.log", "MONDATA.LOG", true},
        {"monData*.log", "monDat.log", false},
        {"*.dmp", "W3WP.EXE.1234.DMP", true},
        {"x.dmp", "X.DMP", true},
        {"x.dmp", "xx.dmp", false},
        {"x.*", "x", true},  // a trailing ".*" may stand for nothing
        {"x.*", "x.txt", true},
        {"x.*", "xy", false},
        {"?.log", "a.log", true},
        {"?.log", "ab.log", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"**.log", "a.log", true},
        {"", "a", false},
        {"*.LOG", "\xe6\x97\xa5\xe5\xbf\x97.log", true},  // 日志.log
        {"?.log", "\xe6\x97\xa5.log", true},              // "?" is one character, not one byte
        {"\xc3\xa9*", "\xc3\x89t\xc3\xa9.txt", true},      // é matches É
        {"*.log", "\xff\xfe.log", true},                  // not UTF-8: matched byte by byte
        {"?.log", "\xff.log", true},
        {"\xff*", "\xfe.log", false},
    };
    // On failure the pattern and name are streamed, so the failing row can be found in the table.
    for (const Case& c : cases) EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

// Star-only patterns and "*.*" count as matching every name, while "*.log" and the empty pattern
// do not.
TEST(Wildcard, KnowsPatternsThatMatchEverything) {
    EXPECT_TRUE(matchesEveryName("*"));
    EXPECT_TRUE(matchesEveryName("*.*"));
    EXPECT_TRUE(matchesEveryName("***"));
    EXPECT_FALSE(matchesEveryName("*.log"));
    EXPECT_FALSE(matchesEveryName(""));
}

}  // namespace
}  // namespace usorn
