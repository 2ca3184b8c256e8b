#pragma once
// Resources carried inside the executable, looked up by (type, number),
// e.g. ("MDF", 156). The bytes live as long as the program.
#include <optional>
#include <string_view>

namespace usorn {

struct EmbeddedResource {
    const char* type;
    int number;
    const unsigned char* data;
    unsigned long size;
};

// The bytes of resource (type, number), or none when the program carries no
// such resource. Types compare exactly.
std::optional<std::string_view> findResource(std::string_view type, int number);

namespace embedded {
extern const EmbeddedResource table[];  // ends with an entry whose type is null
}

}  // namespace usorn
