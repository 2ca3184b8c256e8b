/*
 * Scans the embedded table up to its null-type end and returns the first entry whose number and
 * type both match.
 */
#include "platform/resources.h"

namespace usorn {

std::optional<std::string_view> findResource(std::string_view type, int number) {
    for (const EmbeddedResource* r = embedded::table; r->type != nullptr; ++r) {
        if (r->number == number && type == r->type)
            return std::string_view(reinterpret_cast<const char*>(r->data), r->size);
    }
    return std::nullopt;
}

}  // namespace usorn
