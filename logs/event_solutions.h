#pragma once
// Troubleshooting texts for Windows event codes, shipped as the event
// definitions resource. Level 0 marks a severe event.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace usorn {

struct EventSolution {
    std::string code;
    int32_t level = 0;
    std::string text;
};

using EventSolutions = std::map<std::string, std::unique_ptr<EventSolution>>;

// The process-wide event solutions, filled by every engine construction.
EventSolutions& eventSolutions();

// Adds the definitions of an XML text to the map, replacing those of the
// same codes; false when the text cannot be parsed (the map is untouched).
bool loadEventSolutions(std::string_view xml, EventSolutions& solutions = eventSolutions());

// Loads the shipped definitions (resource "EVTDEF" 239); false when the
// resource is missing or cannot be parsed.
bool loadShippedEventSolutions(EventSolutions& solutions = eventSolutions());

// The solution of an event code, or null.
const EventSolution* findEventSolution(const EventSolutions& solutions, const std::string& code);

}  // namespace usorn
