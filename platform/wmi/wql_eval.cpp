/*
 * Evaluates a parsed WQL condition tree against a WmiObject and derives a lower time bound from
 * it. wqlMatches recurses through And, Or and Not, and each leaf fetches its property with
 * WmiObject::get. compareValue turns the property and the literal into an order of -1, 0 or 1,
 * which holds tests against the operator. Numeric types compare as long double, datetimes as
 * parsed instants, 64-bit integer strings as numbers, and plain text case-insensitively. A pair
 * that cannot be ordered makes the comparison false, so NOT of it is true.
 */
#include <cstdlib>

#include "platform/wmi/wql.h"

namespace usorn {

namespace {

using Op = WqlCondition::Op;

bool holds(Op op, int order) {
    switch (op) {
        case Op::Eq: return order == 0;
        case Op::Ne: return order != 0;
        case Op::Lt: return order < 0;
        case Op::Le: return order <= 0;
        case Op::Gt: return order > 0;
        case Op::Ge: return order >= 0;
    }
    return false;
}

template <typename T>
int orderOf(const T& a, const T& b) {
    // Uses only operator<, so it also orders (seconds, micros) pairs: seconds first, then micros.
    return a < b ? -1 : (b < a ? 1 : 0);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int compareIgnoreCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(lower(a[i]));
        unsigned char y = static_cast<unsigned char>(lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // A string that is a prefix of the other sorts first: 'ab' comes before 'abc'.
    return orderOf(a.size(), b.size());
}

// A text read whole as a decimal number, or none.
std::optional<long double> numberOf(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    long double value = std::strtold(text.c_str(), &end);
    // Rejects trailing text, so '12abc' gives none; strtold still skips leading whitespace, so '
    // 12' gives 12.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

std::optional<long double> literalNumber(const WqlLiteral& literal) {
    switch (literal.kind) {
        case WqlLiteral::Kind::Number:
        case WqlLiteral::Kind::Bool: return literal.number;
        // A quoted literal compares as a number only if its whole text parses, so '42' can equal
        // 42 but 'x' makes the comparison false.
        case WqlLiteral::Kind::String: return numberOf(literal.text);
        case WqlLiteral::Kind::Null: return std::nullopt;
    }
    return std::nullopt;
}

// The order of the property against the literal, or none when the two
// cannot be compared (the comparison is then false).
std::optional<int> compareValue(const WmiValue& value, const WqlLiteral& literal) {
    switch (value.type()) {
        case WmiValue::Type::Null:
        case WmiValue::Type::StringArray: return std::nullopt;
        case WmiValue::Type::Int32:
        case WmiValue::Type::UInt8:
        case WmiValue::Type::Bool: {
            auto number = literalNumber(literal);
            // Lets a Bool property match the quoted words 'true' or 'false' in any case, besides
            // TRUE, FALSE and numbers.
            if (!number && value.type() == WmiValue::Type::Bool && literal.kind == WqlLiteral::Kind::String) {
                if (equalsIgnoreCase(literal.text, "true")) number = 1;
                if (equalsIgnoreCase(literal.text, "false")) number = 0;
            }
            if (!number) return std::nullopt;
            // uint32 values keep their unsigned number here, so 4000000000 > 0 holds even though
            // asInt32 would be negative.
            return orderOf(static_cast<long double>(value.number()), *number);
        }
        case WmiValue::Type::String: break;
    }
    if (value.meaning() == WmiValue::Meaning::Datetime) {
        auto mine = parseCimDatetime(value.text());
        // Only a quoted literal can be read as an instant; a datetime against a number is
        // incomparable.
        auto theirs = literal.kind == WqlLiteral::Kind::String ? parseCimDatetime(literal.text) : std::nullopt;
        if (!mine || !theirs) return std::nullopt;
        return orderOf(*mine, *theirs);
    }
    if (value.meaning() == WmiValue::Meaning::Integer) {
        auto mine = numberOf(value.text());
        auto theirs = literalNumber(literal);
        if (!mine || !theirs) return std::nullopt;
        return orderOf(*mine, *theirs);
    }
    // A Number literal compares by its written text, so a text property '10' equals 10 but not
    // 10.0.
    if (literal.kind == WqlLiteral::Kind::String || literal.kind == WqlLiteral::Kind::Number)
        return compareIgnoreCase(value.text(), literal.text);
    return std::nullopt;
}

}  // namespace

bool wqlMatches(const WqlCondition& condition, const WmiObject& object) {
    switch (condition.kind) {
        case WqlCondition::Kind::And:
            return wqlMatches(*condition.left, object) && wqlMatches(*condition.right, object);
        case WqlCondition::Kind::Or:
            return wqlMatches(*condition.left, object) || wqlMatches(*condition.right, object);
        case WqlCondition::Kind::Not: return !wqlMatches(*condition.left, object);
        case WqlCondition::Kind::IsNull:
        case WqlCondition::Kind::IsNotNull: {
            const WmiValue* value = object.get(condition.property);
            // A missing property counts as null, so IS NULL is true for names the object lacks.
            bool isNull = !value || value->isNull();
            return condition.kind == WqlCondition::Kind::IsNull ? isNull : !isNull;
        }
        case WqlCondition::Kind::Compare: {
            const WmiValue* value = object.get(condition.property);
            // Unlike IS NULL, a missing property makes any comparison false.
            if (!value) return false;
            auto order = compareValue(*value, condition.literal);
            return order && holds(condition.op, *order);
        }
    }
    return false;
}

bool wqlMatches(const WqlQuery& query, const WmiObject& object) {
    return !query.where || wqlMatches(*query.where, object);
}

}  // namespace usorn

namespace usorn {

std::optional<std::pair<int64_t, int>> wqlLowerTimeBound(const WqlCondition* condition, std::string_view property) {
    if (!condition) return std::nullopt;
    if (condition->kind == WqlCondition::Kind::And) {
        auto left = wqlLowerTimeBound(condition->left.get(), property);
        auto right = wqlLowerTimeBound(condition->right.get(), property);
        // Both sides of an AND must hold, so the later bound wins.
        if (left && right) return std::max(*left, *right);
        return left ? left : right;
    }
    // Only a quoted literal on the named property with >= or > gives a bound; Or, Not and other
    // leaves give none, and even for > the literal itself is the bound.
    if (condition->kind != WqlCondition::Kind::Compare || !equalsIgnoreCase(condition->property, property) ||
        condition->literal.kind != WqlLiteral::Kind::String)
        return std::nullopt;
    if (condition->op != WqlCondition::Op::Ge && condition->op != WqlCondition::Op::Gt) return std::nullopt;
    return parseCimDatetime(condition->literal.text);
}

}  // namespace usorn
