#pragma once
// The entry points of the management layer: a locator connects a namespace;
// the namespace runs a query and hands back an enumerator that delivers the
// matching objects one at a time.
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/wmi/system_source.h"
#include "platform/wmi/wmi_class.h"
#include "platform/wmi/wql.h"

namespace usorn {

class WmiEnumerator {
public:
    enum class Status { Ok, End, Failed };

    WmiEnumerator(const WmiClassDef* classDef, std::optional<WqlQuery> query, std::string error,
                  const SystemSource& source);

    // The next object into out (Ok), End when there are no more, Failed when
    // the query cannot be answered (see errorDescription).
    Status next(WmiObject& out);
    const std::string& errorDescription() const { return error_; }

private:
    void run();

    const WmiClassDef* classDef_;
    std::optional<WqlQuery> query_;
    std::string error_;
    const SystemSource& source_;
    bool started_ = false;
    std::deque<WmiObject> pending_;
};

class WmiServices {
public:
    WmiServices(const WmiNamespaceDef& ns, const SystemSource& source) : ns_(ns), source_(source) {}

    const std::string& namespaceName() const { return ns_.name; }
    // Runs a query of the given language ("WQL"); null for another language.
    // A malformed query gives an enumerator that fails; a class the namespace
    // does not know gives an enumerator without objects.
    std::unique_ptr<WmiEnumerator> execQuery(std::string_view language, std::string_view query) const;

private:
    const WmiNamespaceDef& ns_;
    const SystemSource& source_;
};

class WmiLocator {
public:
    explicit WmiLocator(SystemSource source = SystemSource::live(),
                        const WmiCatalogue& catalogue = builtinWmiCatalogue())
        : source_(std::move(source)), catalogue_(catalogue) {}

    // The namespace of that path (case-insensitive, e.g. "ROOT\\CIMV2"), or
    // null when this platform has no such namespace. The namespace must not
    // outlive the locator.
    std::unique_ptr<WmiServices> connectServer(std::string_view namespacePath) const;
    const SystemSource& source() const { return source_; }

private:
    SystemSource source_;
    const WmiCatalogue& catalogue_;
};

}  // namespace usorn
