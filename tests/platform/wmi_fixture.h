#pragma once
// A throwaway directory tree that mirrors the system paths the management
// classes read, and a query runner over it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/wmi/classes/system_log.h"
#include "platform/wmi/wmi_locator.h"

namespace usorn::testing {

class FixtureTree {
public:
    FixtureTree() {
        char tmpl[] = "/tmp/usorn-wmi-XXXXXX";
        if (mkdtemp(tmpl)) root_ = tmpl;
    }
    ~FixtureTree() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }

    void write(const std::string& path, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(root_ + path).parent_path());
        std::ofstream(root_ + path, std::ios::binary) << text;
    }
    void mkdir(const std::string& path) const { std::filesystem::create_directories(root_ + path); }
    void link(const std::string& path, const std::string& target) const {
        std::filesystem::create_directories(std::filesystem::path(root_ + path).parent_path());
        std::filesystem::create_symlink(target, root_ + path);
    }

private:
    std::string root_;
};

// The objects a query returns in a namespace of the source (fails the test
// when the namespace is missing or the query fails).
inline std::vector<WmiObject> runQuery(const SystemSource& source, const std::string& query,
                                       const std::string& ns = "ROOT\\CIMV2") {
    std::vector<WmiObject> objects;
    WmiLocator locator(source);
    auto services = locator.connectServer(ns);
    EXPECT_NE(services, nullptr) << ns;
    if (!services) return objects;
    auto enumerator = services->execQuery("WQL", query);
    EXPECT_NE(enumerator, nullptr);
    if (!enumerator) return objects;
    WmiObject object;
    WmiEnumerator::Status status;
    while ((status = enumerator->next(object)) == WmiEnumerator::Status::Ok) objects.push_back(std::move(object));
    EXPECT_EQ(status, WmiEnumerator::Status::End) << query << ": " << enumerator->errorDescription();
    return objects;
}

// A property as text for comparisons: numbers in decimal, "<null>" for null,
// "<missing>" when the object has no such property.
inline std::string prop(const WmiObject& object, const std::string& name) {
    const WmiValue* value = object.get(name);
    if (!value) return "<missing>";
    switch (value->type()) {
        case WmiValue::Type::Null: return "<null>";
        case WmiValue::Type::Int32: return std::to_string(value->number());
        case WmiValue::Type::UInt8: return std::to_string(value->asUInt8());
        case WmiValue::Type::Bool: return value->asBool() ? "TRUE" : "FALSE";
        case WmiValue::Type::String: return value->text();
        case WmiValue::Type::StringArray: {
            std::string joined;
            for (const auto& item : value->items()) joined += (item ? *item : "<null>") + "|";
            return joined;
        }
    }
    return {};
}

}  // namespace usorn::testing
