/*
 * Checks how LogResult::summarize turns owned LogEntry records into one LogGroup per key: count,
 * truncated integer mean, a maximum that starts at zero, first and last times taken in entry
 * order, and the first entry kept as sample. Later cases cover a sum past the int32 range,
 * repeated summarize calls and clear.
 */
#include "logs/log_result.h"

#include <gtest/gtest.h>

namespace usorn {
namespace {

// Ownership moves into result.entries, so the raw pointers compared below as group samples stay
// valid while the result lives.
void add(LogResult& result, const std::string& key, const std::string& time, int32_t value) {
    auto entry = std::make_unique<LogEntry>();
    entry->key = key;
    entry->time = time;
    entry->value = value;
    result.entries.push_back(std::move(entry));
}

TEST(LogResult, GroupsByKeyWithTruncatedMeanAndTimesInEntryOrder) {
    LogResult result;
    add(result, " /a -:ERR:404", "2026-01-02 10:00:00", 15);
    add(result, " /a -:SLOW", "2026-01-02 10:00:01", 2500);
    add(result, " /a -:ERR:404", "2026-01-01 09:00:00", 16);
    result.summarize();

    ASSERT_EQ(result.groups.size(), 2u);
    const LogGroup& errors = *result.groups.at(" /a -:ERR:404");
    EXPECT_EQ(errors.count, 2);
    EXPECT_EQ(errors.average, 15);  // 31 / 2 truncated
    EXPECT_EQ(errors.maximum, 16);
    EXPECT_EQ(errors.firstTime, "2026-01-02 10:00:00");
    // Times follow insertion order, not clock order: the earlier timestamp was added last, so it
    // becomes lastTime.
    EXPECT_EQ(errors.lastTime, "2026-01-01 09:00:00");
    EXPECT_EQ(errors.sample, result.entries[0].get());
    EXPECT_EQ(result.groups.at(" /a -:SLOW")->sample, result.entries[1].get());
}

TEST(LogResult, MaximumStartsAtZeroAndLargeSumsDoNotOverflow) {
    LogResult result;
    add(result, "neg", "t", -5);
    add(result, "big", "t", 2000000000);
    add(result, "big", "t", 2000000000);
    result.summarize();
    EXPECT_EQ(result.groups.at("neg")->maximum, 0);
    EXPECT_EQ(result.groups.at("neg")->average, -5);
    // Two 2000000000 values sum to 4000000000, above the int32 limit of 2147483647, so this
    // average holds only if the sum is kept in a wider type.
    EXPECT_EQ(result.groups.at("big")->average, 2000000000);
}

TEST(LogResult, SummarizingTwiceGivesTheSameGroupsAndClearEmptiesBoth) {
    LogResult result;
    add(result, "k", "t1", 10);
    add(result, "k", "t2", 20);
    result.summarize();
    result.summarize();
    ASSERT_EQ(result.groups.size(), 1u);
    EXPECT_EQ(result.groups.at("k")->count, 2);
    EXPECT_EQ(result.groups.at("k")->average, 15);

    result.clear();
    EXPECT_TRUE(result.entries.empty());
    EXPECT_TRUE(result.groups.empty());
}

}  // namespace
}  // namespace usorn
