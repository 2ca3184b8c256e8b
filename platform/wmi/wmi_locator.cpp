/*
 * Connects namespaces, runs WQL queries and delivers the matching objects. connectServer finds a
 * namespace by case-insensitive name. execQuery parses the query, looks up the class and checks
 * every referenced property, returning an enumerator that carries either an error or the class and
 * query. Nothing is read until the first next(): run() then calls the class routine once, filters
 * and trims each object, and buffers them all in pending_. Services and enumerators hold
 * references to the namespace and source, so the locator must outlive both.
 */
#include "platform/wmi/wmi_locator.h"

#include <exception>

namespace usorn {

WmiEnumerator::WmiEnumerator(const WmiClassDef* classDef, std::optional<WqlQuery> query, std::string error,
                             const SystemSource& source)
    : classDef_(classDef), query_(std::move(query)), error_(std::move(error)), source_(source) {}

void WmiEnumerator::run() {
    started_ = true;
    // An unknown class has a null classDef and no error, so next() reports End with no objects.
    if (!error_.empty() || !classDef_ || !query_) return;
    try {
        WmiSink sink = [this](WmiObject&& object) {
            if (!wqlMatches(*query_, object)) return;
            // Trimming comes after matching, so the WHERE clause can still test properties the
            // SELECT list leaves out.
            if (!query_->allProperties) object.keepOnly(query_->properties);
            pending_.push_back(std::move(object));
        };
        if (classDef_->enumerateFor) classDef_->enumerateFor(source_, *query_, sink);
        else if (classDef_->enumerate) classDef_->enumerate(source_, sink);
    } catch (const std::exception& e) {
        // A provider exception discards the objects already buffered; every later next() returns
        // Failed.
        pending_.clear();
        error_ = std::string("Provider failure: ") + e.what();
    }
}

WmiEnumerator::Status WmiEnumerator::next(WmiObject& out) {
    // run() executes only once, and started_ is set even when it fails.
    if (!started_) run();
    if (!error_.empty()) return Status::Failed;
    if (pending_.empty()) return Status::End;
    out = std::move(pending_.front());
    pending_.pop_front();
    return Status::Ok;
}

std::unique_ptr<WmiEnumerator> WmiServices::execQuery(std::string_view language, std::string_view text) const {
    if (!equalsIgnoreCase(language, "WQL")) return nullptr;
    std::string reason;
    std::optional<WqlQuery> query = parseWql(text, &reason);
    if (!query) return std::make_unique<WmiEnumerator>(nullptr, std::nullopt, "Invalid query: " + reason, source_);
    const WmiClassDef* classDef = ns_.findClass(query->className);
    // Property names are validated only for a class the namespace knows.
    if (classDef) {
        for (const std::string& property : query->referencedProperties()) {
            if (!classDef->hasProperty(property))
                return std::make_unique<WmiEnumerator>(
                    nullptr, std::nullopt, "Invalid query: " + classDef->name + " has no property " + property,
                    source_);
        }
    }
    return std::make_unique<WmiEnumerator>(classDef, std::move(query), std::string(), source_);
}

std::unique_ptr<WmiServices> WmiLocator::connectServer(std::string_view namespacePath) const {
    for (const WmiNamespaceDef& ns : catalogue_)
        if (equalsIgnoreCase(ns.name, namespacePath)) return std::make_unique<WmiServices>(ns, source_);
    return nullptr;
}

}  // namespace usorn
