/*
 * Helpers for reading definition XML with tinyxml2. parseDefinition decodes the resource and then
 * parses it; the other two read text or attributes and give "" when absent.
 */
#include "expr/xml_cells.h"

#include "engine/notifier.h"
#include "engine/text_codec.h"

namespace usorn {

std::string definitionText(std::string_view resource) { return decodeLegacyText(resource); }

const tinyxml2::XMLElement* parseDefinition(std::string_view resource, tinyxml2::XMLDocument& doc,
                                            INotifier& notifier) {
    const std::string text = definitionText(resource);
    // On failure, the whole decoded text goes to the notifier.
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        notifier.showMessage(text);
        return nullptr;
    }
    return doc.FirstChildElement();
}

// The first child that is not a comment decides: "<!--x-->abc" gives "abc", but "<b/>abc" gives
// "".
std::string elementText(const tinyxml2::XMLElement& element) {
    for (const tinyxml2::XMLNode* node = element.FirstChild(); node; node = node->NextSibling()) {
        if (node->ToComment()) continue;
        if (const tinyxml2::XMLText* text = node->ToText()) return text->Value() ? text->Value() : "";
        return {};
    }
    return {};
}

std::string attributeText(const tinyxml2::XMLElement& element, const char* name) {
    const char* value = element.Attribute(name);
    return value ? value : "";
}

}  // namespace usorn
