#pragma once
// Reading the XML of table definitions and report templates.
#include <string>
#include <string_view>

#include <tinyxml2.h>

namespace usorn {

class INotifier;

// Resource text ready for the XML parser: UTF-8 as it is, legacy GB2312
// text decoded.
std::string definitionText(std::string_view resource);

// Parses the resource into doc and gives its root element; none when there
// is none or the text does not parse, which is then shown through the
// notifier.
const tinyxml2::XMLElement* parseDefinition(std::string_view resource, tinyxml2::XMLDocument& doc,
                                            INotifier& notifier);

// The element's text: its first child node that is not a comment, when that
// node is text; "" otherwise.
std::string elementText(const tinyxml2::XMLElement& element);

// An attribute's value, "" when absent.
std::string attributeText(const tinyxml2::XMLElement& element, const char* name);

}  // namespace usorn
