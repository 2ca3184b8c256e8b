/*
 * Turns WQL text into a WqlQuery in two passes. tokenize splits the text into words, numbers,
 * strings and symbols and closes the list with an End token. Parser then walks that vector by
 * index with one token of lookahead. The condition grammar is recursive descent: OR binds loosest,
 * then AND, then NOT and parentheses, with comparisons at the bottom; each level builds
 * WqlCondition nodes that own their children. A failure comes back as a null result plus a reason
 * string, which parseWql hands to the caller only on failure.
 */
#include <cctype>
#include <cstdlib>

#include "platform/wmi/wql.h"

namespace usorn {

namespace {

// Word covers keywords and names alike; String holds the unescaped contents without the quotes.
struct Token {
    enum class Kind { Word, String, Number, Symbol, End };
    Kind kind = Kind::End;
    std::string text;
};

bool isWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splits the query into tokens; false with a reason on a stray character or
// an unterminated string.
bool tokenize(std::string_view text, std::vector<Token>& tokens, std::string& error) {
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (isWordStart(c)) {
            size_t start = i;
            while (i < text.size() && isWordChar(text[i])) ++i;
            tokens.push_back({Token::Kind::Word, std::string(text.substr(start, i - start))});
        } else if (isDigit(c) || ((c == '-' || c == '+' || c == '.') && i + 1 < text.size() &&
                                  (isDigit(text[i + 1]) || (text[i + 1] == '.' && c != '.')))) {
            size_t start = i;
            if (c == '-' || c == '+') ++i;
            while (i < text.size() && isDigit(text[i])) ++i;
            if (i < text.size() && text[i] == '.') {
                ++i;
                while (i < text.size() && isDigit(text[i])) ++i;
            }
            // Digits followed directly by a letter or underscore, as in 12ab, are an error rather
            // than a number and a word.
            if (i < text.size() && isWordChar(text[i])) {
                error = "malformed number";
                return false;
            }
            tokens.push_back({Token::Kind::Number, std::string(text.substr(start, i - start))});
        } else if (c == '"' || c == '\'') {
            std::string value;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                // Only the opening quote kind closes the string, so the other kind may appear
                // inside unescaped, as in "it's".
                char d = text[i++];
                if (d == c) {
                    closed = true;
                    break;
                }
                // Only backslash-backslash and backslash-quote are escapes; any other backslash
                // stays in the value along with the next character.
                if (d == '\\' && i < text.size() &&
                    (text[i] == '\\' || text[i] == '"' || text[i] == '\'')) {
                    value += text[i++];
                } else {
                    value += d;
                }
            }
            if (!closed) {
                error = "unterminated string";
                return false;
            }
            tokens.push_back({Token::Kind::String, std::move(value)});
        } else if (c == '<' || c == '>' || c == '!' || c == '=') {
            std::string op(1, c);
            // Takes a second character for <=, >=, !=, == and <>; a lone ! and == are rejected
            // here, so the parser never sees them.
            if (i + 1 < text.size() && (text[i + 1] == '=' || (c == '<' && text[i + 1] == '>'))) op += text[i + 1];
            if (op == "!" || op == "==") {
                error = "unknown operator " + op;
                return false;
            }
            i += op.size();
            tokens.push_back({Token::Kind::Symbol, op});
        } else if (c == '*' || c == ',' || c == '(' || c == ')') {
            tokens.push_back({Token::Kind::Symbol, std::string(1, c)});
            ++i;
        } else {
            error = std::string("unexpected character '") + c + "'";
            return false;
        }
    }
    // The End token lets peek read one past the last real token without a bounds check.
    tokens.push_back({Token::Kind::End, ""});
    return true;
}

bool isKeyword(const Token& token, std::string_view word) {
    return token.kind == Token::Kind::Word && equalsIgnoreCase(token.text, word);
}

// These words never count as property or class names, because isName rejects them.
bool isReserved(const Token& token) {
    static constexpr std::string_view words[] = {"SELECT", "FROM", "WHERE", "AND", "OR",
                                                 "NOT",    "IS",   "NULL",  "TRUE", "FALSE"};
    for (std::string_view word : words)
        if (isKeyword(token, word)) return true;
    return false;
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::optional<WqlQuery> parse(std::string& error) {
        WqlQuery query;
        if (!expectKeyword("SELECT")) return fail(error, "expected SELECT");
        // SELECT * cannot be mixed with a property list; a * is accepted only right here.
        if (peek().kind == Token::Kind::Symbol && peek().text == "*") {
            ++pos_;
            query.allProperties = true;
        } else {
            do {
                if (!isName(peek())) return fail(error, "expected a property name");
                query.properties.push_back(tokens_[pos_++].text);
            } while (acceptSymbol(","));
        }
        if (!expectKeyword("FROM")) return fail(error, "expected FROM");
        if (!isName(peek())) return fail(error, "expected a class name");
        query.className = tokens_[pos_++].text;
        if (isKeyword(peek(), "WHERE")) {
            ++pos_;
            // parseOr has already written its own reason; a null here just stops the parse.
            query.where = parseOr(error);
            if (!query.where) return std::nullopt;
        }
        // Trailing tokens after the class or the condition, such as a stray ')', make the whole
        // query fail.
        if (peek().kind != Token::Kind::End) return fail(error, "unexpected '" + peek().text + "'");
        return query;
    }

private:
    // pos_ never moves past End, because no rule consumes an End token.
    const Token& peek() const { return tokens_[pos_]; }
    static bool isName(const Token& token) { return token.kind == Token::Kind::Word && !isReserved(token); }

    bool expectKeyword(std::string_view word) {
        if (!isKeyword(peek(), word)) return false;
        ++pos_;
        return true;
    }
    bool acceptSymbol(std::string_view symbol) {
        if (peek().kind != Token::Kind::Symbol || peek().text != symbol) return false;
        ++pos_;
        return true;
    }
    // Returns nullopt_t so it converts to any optional return type.
    static std::nullopt_t fail(std::string& error, std::string reason) {
        error = std::move(reason);
        return std::nullopt;
    }
    std::unique_ptr<WqlCondition> failCondition(std::string& error, std::string reason) {
        error = std::move(reason);
        return nullptr;
    }

    static std::unique_ptr<WqlCondition> join(WqlCondition::Kind kind, std::unique_ptr<WqlCondition> left,
                                              std::unique_ptr<WqlCondition> right) {
        auto node = std::make_unique<WqlCondition>();
        node->kind = kind;
        node->left = std::move(left);
        node->right = std::move(right);
        return node;
    }

    std::unique_ptr<WqlCondition> parseOr(std::string& error) {
        auto left = parseAnd(error);
        // The loop makes OR left-associative: a OR b OR c becomes (a OR b) OR c.
        while (left && isKeyword(peek(), "OR")) {
            ++pos_;
            auto right = parseAnd(error);
            if (!right) return nullptr;
            left = join(WqlCondition::Kind::Or, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<WqlCondition> parseAnd(std::string& error) {
        auto left = parseNot(error);
        // Because parseAnd sits under parseOr, a OR b AND c groups as a OR (b AND c).
        while (left && isKeyword(peek(), "AND")) {
            ++pos_;
            auto right = parseNot(error);
            if (!right) return nullptr;
            left = join(WqlCondition::Kind::And, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<WqlCondition> parseNot(std::string& error) {
        if (isKeyword(peek(), "NOT")) {
            ++pos_;
            // Recursion lets NOT NOT a nest; NOT binds tighter than AND, so NOT a AND b is (NOT a)
            // AND b.
            auto inner = parseNot(error);
            if (!inner) return nullptr;
            return join(WqlCondition::Kind::Not, std::move(inner), nullptr);
        }
        if (acceptSymbol("(")) {
            auto inner = parseOr(error);
            if (!inner) return nullptr;
            if (!acceptSymbol(")")) return failCondition(error, "expected ')'");
            return inner;
        }
        return parseComparison(error);
    }

    std::optional<WqlLiteral> parseLiteral() {
        const Token& token = peek();
        WqlLiteral literal;
        if (token.kind == Token::Kind::Number) {
            literal.kind = WqlLiteral::Kind::Number;
            // The tokenizer has already fixed the number's shape, so no end check is made; text
            // keeps the written form used in text comparisons.
            literal.number = std::strtold(token.text.c_str(), nullptr);
            literal.text = token.text;
        } else if (token.kind == Token::Kind::String) {
            literal.kind = WqlLiteral::Kind::String;
            literal.text = token.text;
        } else if (isKeyword(token, "TRUE") || isKeyword(token, "FALSE")) {
            literal.kind = WqlLiteral::Kind::Bool;
            literal.number = isKeyword(token, "TRUE") ? 1 : 0;
        } else if (isKeyword(token, "NULL")) {
            literal.kind = WqlLiteral::Kind::Null;
        } else {
            return std::nullopt;
        }
        ++pos_;
        return literal;
    }

    std::optional<WqlCondition::Op> parseOp() {
        const Token& token = peek();
        if (token.kind != Token::Kind::Symbol) return std::nullopt;
        static const struct {
            std::string_view text;
            WqlCondition::Op op;
        } ops[] = {{"=", WqlCondition::Op::Eq},  {"!=", WqlCondition::Op::Ne}, {"<>", WqlCondition::Op::Ne},
                   {"<", WqlCondition::Op::Lt},  {"<=", WqlCondition::Op::Le}, {">", WqlCondition::Op::Gt},
                   {">=", WqlCondition::Op::Ge}};
        for (const auto& entry : ops) {
            if (token.text == entry.text) {
                ++pos_;
                return entry.op;
            }
        }
        return std::nullopt;
    }

    // Flips the operator when the literal comes first: 5 < Count becomes Count > 5.
    static WqlCondition::Op mirrored(WqlCondition::Op op) {
        switch (op) {
            case WqlCondition::Op::Lt: return WqlCondition::Op::Gt;
            case WqlCondition::Op::Le: return WqlCondition::Op::Ge;
            case WqlCondition::Op::Gt: return WqlCondition::Op::Lt;
            case WqlCondition::Op::Ge: return WqlCondition::Op::Le;
            default: return op;
        }
    }

    // prop op literal | literal op prop | prop IS [NOT] NULL
    std::unique_ptr<WqlCondition> parseComparison(std::string& error) {
        auto node = std::make_unique<WqlCondition>();
        if (isName(peek())) {
            node->property = tokens_[pos_++].text;
            if (isKeyword(peek(), "IS")) {
                ++pos_;
                // NOT is optional: IS NULL gives IsNull and IS NOT NULL gives IsNotNull.
                bool negated = expectKeyword("NOT");
                if (!expectKeyword("NULL")) return failCondition(error, "expected NULL after IS");
                node->kind = negated ? WqlCondition::Kind::IsNotNull : WqlCondition::Kind::IsNull;
                return node;
            }
            auto op = parseOp();
            if (!op) return failCondition(error, "expected a comparison operator");
            auto literal = parseLiteral();
            if (!literal) return failCondition(error, "expected a constant after the operator");
            node->op = *op;
            node->literal = std::move(*literal);
        } else {
            auto literal = parseLiteral();
            if (!literal) return failCondition(error, "expected a condition");
            auto op = parseOp();
            if (!op) return failCondition(error, "expected a comparison operator");
            if (!isName(peek())) return failCondition(error, "a comparison needs a property");
            node->property = tokens_[pos_++].text;
            node->op = mirrored(*op);
            node->literal = std::move(*literal);
        }
        // A NULL literal turns = into IsNull and != or <> into IsNotNull; ordered operators with
        // NULL are rejected.
        if (node->literal.kind == WqlLiteral::Kind::Null) {
            if (node->op != WqlCondition::Op::Eq && node->op != WqlCondition::Op::Ne)
                return failCondition(error, "NULL only compares with = or <>");
            node->kind = node->op == WqlCondition::Op::Eq ? WqlCondition::Kind::IsNull
                                                           : WqlCondition::Kind::IsNotNull;
        }
        return node;
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
};

void collectProperties(const WqlCondition* condition, std::vector<std::string>& out) {
    if (!condition) return;
    // Gathers names in tree order, left before right, and keeps duplicates; only leaves carry a
    // property, so And, Or and Not add none.
    if (!condition->property.empty()) out.push_back(condition->property);
    collectProperties(condition->left.get(), out);
    collectProperties(condition->right.get(), out);
}

}  // namespace

std::vector<std::string> WqlQuery::referencedProperties() const {
    // Starts from the select list, which is empty for SELECT *, so then only the condition's names
    // appear.
    std::vector<std::string> names = properties;
    collectProperties(where.get(), names);
    return names;
}

std::optional<WqlQuery> parseWql(std::string_view text, std::string* error) {
    std::string reason;
    std::vector<Token> tokens;
    std::optional<WqlQuery> query;
    // The parser runs only after a successful tokenize, and its result alone decides success.
    if (tokenize(text, tokens, reason)) query = Parser(std::move(tokens)).parse(reason);
    // error may be null and is written only on failure.
    if (!query && error) *error = reason;
    return query;
}

}  // namespace usorn
