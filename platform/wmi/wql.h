#pragma once
// The query language of the management layer (WQL subset):
//   SELECT * | prop [, prop ...] FROM class [WHERE condition]
// Conditions combine comparisons with AND, OR, NOT and parentheses; a
// comparison is a property against a literal with = != <> < <= > >=, or
// "prop IS [NOT] NULL". Literals: numbers, quoted strings ('...' or "...",
// backslash escapes \\ \" \'), TRUE, FALSE, NULL. Keywords are
// case-insensitive; strings compare case-insensitively; a property that
// holds a CIM datetime compares against a quoted datetime as a point in time.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wmi/wmi_object.h"

namespace usorn {

struct WqlLiteral {
    enum class Kind { Number, String, Bool, Null };
    Kind kind = Kind::Null;
    long double number = 0;  // Number; Bool as 0/1
    std::string text;        // String; the written form of a Number
};

struct WqlCondition {
    enum class Kind { And, Or, Not, Compare, IsNull, IsNotNull };
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge };
    Kind kind = Kind::Compare;
    std::unique_ptr<WqlCondition> left, right;  // And, Or (both), Not (left)
    std::string property;                       // Compare, IsNull, IsNotNull
    Op op = Op::Eq;
    WqlLiteral literal;
};

struct WqlQuery {
    bool allProperties = false;
    std::vector<std::string> properties;  // the select list unless allProperties
    std::string className;
    std::unique_ptr<WqlCondition> where;  // null: every object

    // Property names the query mentions (select list and condition).
    std::vector<std::string> referencedProperties() const;
};

// Parses a query; none (and a reason in *error) when it is malformed.
std::optional<WqlQuery> parseWql(std::string_view text, std::string* error = nullptr);

// Whether the object satisfies the query's condition.
bool wqlMatches(const WqlQuery& query, const WmiObject& object);
bool wqlMatches(const WqlCondition& condition, const WmiObject& object);

}  // namespace usorn

namespace usorn {

// The earliest CIM datetime a property can hold for the condition to be true,
// when the condition requires "prop >= t" or "prop > t" on every path
// (top-level AND chain); none otherwise. Lets a class skip older objects.
std::optional<std::pair<int64_t, int>> wqlLowerTimeBound(const WqlCondition* condition, std::string_view property);

}  // namespace usorn
