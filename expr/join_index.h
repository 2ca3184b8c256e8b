#pragma once
// Look-ups of records by a field's text, built once per table and field
// while a list or report is filled, so that a join per row does not scan the
// joined table again. Valid only while the data set does not change: make
// one for one filling and drop it afterwards.
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/check_data.h"

namespace usorn {

class JoinIndex {
public:
    // The table's records whose field has exactly the text, in key order.
    const std::vector<const MetricRecord*>& recordsWith(const MetricTable& table, const std::string& field,
                                                        const std::string& text);

private:
    using Index = std::unordered_map<std::string, std::vector<const MetricRecord*>>;
    std::map<std::pair<const MetricTable*, std::string>, Index> indexes;
};

}  // namespace usorn
