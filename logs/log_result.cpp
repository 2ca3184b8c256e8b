/*
 * Groups the result's entries by key and works out each group's count, truncated mean, maximum and
 * first and last times, rebuilding every group from scratch on each call.
 */
#include "logs/log_result.h"

#include <unordered_map>

namespace usorn {

void LogResult::summarize() {
    groups.clear();
    // The sums are kept apart in 64 bits: many long durations would overflow
    // a 32-bit running sum.
    std::unordered_map<LogGroup*, int64_t> sums;
    for (const auto& entry : entries) {
        auto it = groups.find(entry->key);
        if (it == groups.end()) {
            auto group = std::make_unique<LogGroup>();
            group->key = entry->key;
            group->firstTime = entry->time;
            group->sample = entry.get();
            it = groups.emplace(entry->key, std::move(group)).first;
        }
        LogGroup& group = *it->second;
        ++group.count;
        sums[&group] += entry->value;
        if (entry->value > group.maximum) group.maximum = entry->value;
        group.lastTime = entry->time;
    }
    // The 64-bit sum is divided by the count and the result truncated: values 3, 4 and 4 sum to 11
    // and give an average of 3.
    for (auto& [key, group] : groups) group->average = static_cast<int32_t>(sums[group.get()] / group->count);
}

void LogResult::clear() {
    groups.clear();
    entries.clear();
}

}  // namespace usorn
