/*
 * Turns a type word into a FieldType; matching is exact and case-sensitive, so "Int" gives
 * FieldText.
 */
#include "engine/field_type.h"

namespace usorn {

FieldType fieldTypeFromText(std::string_view text) {
    if (text == "int" || text == "float") return FieldNumber;
    if (text == "percent") return FieldPercent;
    return FieldText;
}

}  // namespace usorn
