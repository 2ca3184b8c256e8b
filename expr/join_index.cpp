/*
 * Looks up a table's records by the exact text of one field. On the first request for a table and
 * field it builds a hash index over all that table's records, and later calls reuse it.
 */
#include "expr/join_index.h"

namespace usorn {

const std::vector<const MetricRecord*>& JoinIndex::recordsWith(const MetricTable& table, const std::string& field,
                                                                const std::string& text) {
    static const std::vector<const MetricRecord*> none;
    auto [it, added] = indexes.try_emplace({&table, field});
    if (added) {
        for (const auto& [key, record] : table.records) it->second[record->valueOf(field)].push_back(record.get());
    }
    auto found = it->second.find(text);
    // Text that no record holds returns a shared empty list, so a miss adds no key to the index.
    return found == it->second.end() ? none : found->second;
}

}  // namespace usorn
