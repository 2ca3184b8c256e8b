/*
 * Turns one MDF XML text into MetricDef entries in the shared map using tinyxml2. Each child of
 * the root element becomes a definition keyed by its id. Its script, parser settings, params and
 * fields are read from named child elements, and numeric attributes go through a base-10 parse.
 * The definition enters the map before its params and fields are read, so a later failure still
 * leaves it there, partly filled.
 */
#include "engine/metric_def.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <iostream>

namespace usorn {

namespace {

// An element's text: its first child that is not a comment, taken only when
// that child is a text node.
std::string elementText(const tinyxml2::XMLElement* e) {
    if (!e) return {};
    for (const tinyxml2::XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) {
        if (n->ToComment()) continue;
        if (const tinyxml2::XMLText* t = n->ToText()) return t->Value() ? t->Value() : "";
        return {};
    }
    return {};
}

std::string attr(const tinyxml2::XMLElement* e, const char* name) {
    const char* v = e ? e->Attribute(name) : nullptr;
    return v ? v : "";
}

// Null or non-numeric text gives 0; leading digits are taken, so "12x" gives 12.
long decimal(const char* text) { return text ? std::strtol(text, nullptr, 10) : 0; }

}  // namespace

MetricKind metricKindFromType(std::string_view type) {
    if (type == "wmi") return KindWmi;
    if (type == "pdh") return KindPdh;
    if (type == "sql") return KindSql;
    if (type == "ps") return KindPs;
    if (type == "schd") return KindSchd;
    if (type == "path") return KindPath;
    if (type == "proc") return KindProc;
    // Matches are exact and case-sensitive, so "WMI" or an empty type falls through to KindCmd.
    return KindCmd;
}

bool loadMetricDefs(std::string_view xmlText, MetricDefs& defs) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xmlText.data(), xmlText.size()) != tinyxml2::XML_SUCCESS) {
        // The whole definition text is dumped to standard error along with the failure.
        std::cerr << xmlText;
        return false;
    }
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    // A document without any element is accepted and adds nothing.
    if (!root) return true;
    for (const tinyxml2::XMLElement* m = root->FirstChildElement(); m; m = m->NextSiblingElement()) {
        const char* id = m->Attribute("id");
        if (!id) {
            std::cerr << "MDF error" << "" << std::endl;
            continue;
        }
        const char* type = m->Attribute("type");
        const tinyxml2::XMLElement* fields = m->FirstChildElement("fields");
        // Both a type and a fields element are required; a definition missing either is skipped
        // with a note rather than failing the load.
        if (!type || !fields) {
            std::cerr << "MDF error" << id << std::endl;
            continue;
        }
        auto def = std::make_unique<MetricDef>();
        def->id = id;
        def->kind = metricKindFromType(type);
        def->subtype = attr(m, "subtype");
        def->desc = attr(m, "desc");
        if (const char* v = m->Attribute("isCollect")) def->isCollect = static_cast<int16_t>(decimal(v));
        if (const char* v = m->Attribute("idnum")) def->idnum = static_cast<int16_t>(decimal(v));
        def->script = elementText(m->FirstChildElement("script"));
        if (const tinyxml2::XMLElement* parser = m->FirstChildElement("parser")) {
            def->parser = elementText(parser);
            // A parser element without skip gives 0.
            def->skip = static_cast<int16_t>(decimal(parser->Attribute("skip")));
            // Only the presence of exitCode counts: any value, even "1", sets exitCodeChecked to
            // 0.
            def->exitCodeChecked = parser->Attribute("exitCode") ? 0 : 1;
        }
        // The pointer is taken before the move because def is empty afterwards; the assignment
        // destroys an earlier definition with the same id.
        MetricDef* stored = def.get();
        defs[def->id] = std::move(def);

        // A param element lacking an attribute gives that attribute empty.
        if (const tinyxml2::XMLElement* params = m->FirstChildElement("params")) {
            for (const tinyxml2::XMLElement* p = params->FirstChildElement(); p; p = p->NextSiblingElement()) {
                auto param = std::make_unique<ParamDef>();
                param->type = attr(p, "type");
                param->format = attr(p, "format");
                param->defaultValue = attr(p, "defaultValue");
                stored->params.push_back(std::move(param));
            }
        }
        for (const tinyxml2::XMLElement* f = fields->FirstChildElement(); f; f = f->NextSiblingElement()) {
            const char* name = f->Attribute("name");
            // Unlike the checks above, a nameless field ends the whole load with false. This
            // definition keeps the fields read so far, and the definitions after it stay unread.
            if (!name) {
                std::cerr << "query configure error!" << std::endl;
                return false;
            }
            auto field = std::make_unique<FieldDef>();
            field->name = name;
            field->type = fieldTypeFromText(attr(f, "type"));
            field->unit = attr(f, "unit");
            if (const char* v = f->Attribute("factor")) field->factor = static_cast<int32_t>(decimal(v));
            field->script = attr(f, "script");
            stored->fields.push_back(std::move(field));
        }
    }
    return true;
}

const MetricDef* findMetricDef(const MetricDefs& defs, const std::string& id) {
    auto it = defs.find(id);
    return it == defs.end() ? nullptr : it->second.get();
}

}  // namespace usorn
