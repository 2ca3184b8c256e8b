/*
 * Compiles a cell's text into one of three forms: a configuration key, a constant text, or named
 * function calls plus an arithmetic tree over them. parse replaces each "$name(args)" with a
 * variable "$V1", "$V2", ... in order of appearance and stores the call as split by
 * VarDef::fromCall. It then hands the rewritten text to buildTree, which tokenizes it and feeds
 * the tokens to ExpItem::add one group at a time. Any failure marks the cell malformed and drops
 * variables and tree, so evaluation yields an empty text.
 */
#include "expr/cell_def.h"

#include <vector>

#include "expr/number_text.h"

namespace usorn {

namespace {

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isValidName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!isNameChar(c)) return false;
    }
    return true;
}

bool isNumberToken(std::string_view token) {
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    }
    return !token.empty();
}

std::vector<std::string> tokenize(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) tokens.push_back(std::move(current));
        current.clear();
    };
    // Blanks and the six operator and parenthesis characters split tokens, and every other
    // character builds a word; "$V1*100" gives "$V1", "*", "100".
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            flush();
        } else if (c == '(' || c == ')' || c == '*' || c == '+' || c == '-' || c == '/') {
            flush();
            tokens.emplace_back(1, c);
        } else {
            current += c;
        }
    }
    flush();
    return tokens;
}

}  // namespace

CellDataType cellDataTypeFromText(std::string_view text) {
    if (text == "int") return CellInt;
    if (text == "float") return CellFloat;
    if (text == "percent") return CellPercent;
    return CellText;
}

VarDef VarDef::fromCall(std::string func, std::string_view arguments) {
    VarDef var;
    var.func = std::move(func);
    const size_t comma = arguments.find(',');
    // With no comma, or a comma first, the whole list goes to first, so ",x" keeps its comma
    // there.
    if (comma == std::string_view::npos || comma == 0) {
        var.first = trimmed(arguments);
        return var;
    }
    var.first = trimmed(arguments.substr(0, comma));
    std::string_view rest = arguments.substr(comma + 1);
    const size_t next = rest.find(',');
    if (next == std::string_view::npos) {
        var.second = trimmed(rest);
    } else {
        var.second = trimmed(rest.substr(0, next));
        // Third keeps everything past the second comma, further commas included.
        var.third = trimmed(rest.substr(next + 1));
    }
    return var;
}

void CellDef::parse(std::string_view text) {
    // Every compiled field is reset first, so a cell can be parsed again.
    cfgKey.clear();
    variables.clear();
    root.reset();
    constText.clear();
    values.clear();
    malformed = false;

    if (text.substr(0, 4) == "$cfg") {
        // Drops "$cfg(" and the last character: "$cfg(port)" (size 10) gives substr(5, 4) =
        // "port". A shorter text leaves the key empty.
        if (text.size() >= 6) cfgKey = text.substr(5, text.size() - 6);
        return;
    }

    std::string output;
    int n = 1;
    size_t pos = 0;
    while (true) {
        const size_t dollar = text.find('$', pos);
        if (dollar == std::string_view::npos) {
            output += text.substr(pos);
            break;
        }
        output += text.substr(pos, dollar - pos);
        const size_t open = text.find('(', dollar + 1);
        // The name between "$" and "(" must be non-empty letters, digits or "_"; "$ value(" or a
        // "$" with no "(" after it makes the cell malformed.
        if (open == std::string_view::npos || !isValidName(text.substr(dollar + 1, open - dollar - 1))) {
            malformed = true;
            break;
        }
        size_t depth = 1;
        size_t i = open + 1;
        // Counts nesting so inner parentheses stay in the arguments; the loop ends with i just
        // past the matching ")", so "$f(a(b))" passes "a(b)".
        for (; i < text.size() && depth > 0; ++i) {
            if (text[i] == '(') ++depth;
            if (text[i] == ')') --depth;
        }
        if (depth != 0) {
            malformed = true;
            break;
        }
        // The map orders names as text, so "$V10" sorts before "$V2"; the evaluation loops visit
        // calls in that order.
        const std::string name = "$V" + std::to_string(n++);
        variables[name] = VarDef::fromCall(std::string(text.substr(dollar + 1, open - dollar - 1)),
                                           text.substr(open + 1, i - 1 - (open + 1)));
        output += name;
        pos = i;
    }

    // A text with no calls is kept as constant text, arithmetic and all: "1+2" stays "1+2".
    if (!malformed && variables.empty()) {
        constText = output;
        return;
    }
    if (malformed || !buildTree(output)) {
        malformed = true;
        variables.clear();
        root.reset();
    }
}

bool CellDef::buildTree(std::string_view expression) {
    // The root is the outermost group and has no parentheses of its own.
    root = std::make_unique<ExpItem>();
    ExpItem* current = root.get();
    std::vector<ExpItem*> enclosing;
    for (std::string& token : tokenize(expression)) {
        if (token == "(") {
            auto group = std::make_unique<ExpItem>();
            ExpItem* inner = group.get();
            // The new group joins the current group as an operand before tokens start going into
            // it.
            if (!current->add(std::move(group))) return false;
            enclosing.push_back(current);
            current = inner;
        } else if (token == ")") {
            // A ")" with no open group fails the tree.
            if (enclosing.empty()) return false;
            current = enclosing.back();
            enclosing.pop_back();
        } else if (token == "+" || token == "-" || token == "*" || token == "/") {
            if (!current->add(std::make_unique<OpItem>(token[0], 0))) return false;
        } else if (isNumberToken(token)) {
            if (!current->add(std::make_unique<ConItem>(std::move(token)))) return false;
        } else {
            // Any other word becomes a variable reading the cell's own values map, which is why
            // the cell may not be copied.
            if (!current->add(std::make_unique<VarItem>(std::move(token), &values))) return false;
        }
    }
    // An unclosed "(" or an incomplete group fails.
    return enclosing.empty() && root->isComplete();
}

}  // namespace usorn
