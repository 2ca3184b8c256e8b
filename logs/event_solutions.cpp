/*
 * Reads the event-definitions XML into a map from event code to solution text and level. Engines
 * share one process-wide map through eventSolutions(). loadShippedEventSolutions feeds it from the
 * resource, and findEventSolution looks a code up. Reloading overwrites existing entries in place,
 * so pointers held by reports still see live data.
 */
#include "logs/event_solutions.h"

#include <tinyxml2.h>

#include <cstdlib>

#include "platform/resources.h"

namespace usorn {

namespace {
constexpr int kEventDefinitionResource = 239;
}

// A function-local static, created on first call and shared by all callers.
EventSolutions& eventSolutions() {
    static EventSolutions solutions;
    return solutions;
}

bool loadEventSolutions(std::string_view xml, EventSolutions& solutions) {
    // The troubleshooting texts keep their line breaks and indentation.
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    // A parse failure returns before the map is touched. Children are applied in document order,
    // so a later duplicate code overwrites an earlier one.
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) return false;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* code = e->Attribute("code");
        // Children without a code are skipped. A missing or non-numeric level stays 0, which
        // counts as severe.
        if (!code) continue;
        EventSolution solution;
        solution.code = code;
        if (const char* level = e->Attribute("level")) solution.level = static_cast<int32_t>(std::strtol(level, nullptr, 10));
        // Only the first "solution" child is read; without one, text stays empty.
        if (const tinyxml2::XMLElement* text = e->FirstChildElement("solution"))
            if (const char* t = text->GetText()) solution.text = t;
        // A code already known is updated in place: reports of engines that
        // already exist keep pointing at a live definition.
        std::unique_ptr<EventSolution>& slot = solutions[solution.code];
        if (!slot) slot = std::make_unique<EventSolution>();
        *slot = std::move(solution);
    }
    return true;
}

bool loadShippedEventSolutions(EventSolutions& solutions) {
    // A missing resource short-circuits before any parse.
    std::optional<std::string_view> xml = findResource("EVTDEF", kEventDefinitionResource);
    return xml && loadEventSolutions(*xml, solutions);
}

const EventSolution* findEventSolution(const EventSolutions& solutions, const std::string& code) {
    auto it = solutions.find(code);
    return it == solutions.end() ? nullptr : it->second.get();
}

}  // namespace usorn
