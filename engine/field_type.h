#pragma once
#include <cstdint>
#include <string_view>

namespace usorn {

// Type of a field value: 2 is never used.
enum FieldType : int32_t {
    FieldText = 0,
    FieldNumber = 1,
    FieldPercent = 3,
};

// "int" and "float" give Number, "percent" gives Percent, anything else Text.
FieldType fieldTypeFromText(std::string_view text);

}  // namespace usorn
