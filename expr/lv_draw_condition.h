#pragma once
// One colouring rule of a result list: a matcher for one column, on every
// row or on one row.
#include <cstdint>
#include <memory>

#include "expr/matcher.h"

namespace usorn {

// Colour references are 0x00BBGGRR.
inline constexpr uint32_t kTextBlack = 0x000000;
inline constexpr uint32_t kTextRed = 0x0000FF;

struct LVDrawCondition {
    int32_t column = 0;
    int32_t row = -1;  // -1: every row
    uint32_t color = kTextRed;
    std::unique_ptr<Matcher> matcher;
};

}  // namespace usorn
