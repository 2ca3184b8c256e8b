/*
 * Builds and evaluates the arithmetic tree of a cell. add keeps the operand–operator alternation
 * while the tree is built, folding leading minus signs into a negation flag per child. isComplete
 * checks the finished tree. evaluate walks each group left to right with a running sum and a
 * running term, so * and / bind before + and -. An OpItem gets its operands in mutable fields
 * filled just before it is evaluated.
 */
#include "expr/exp_item.h"

#include <cmath>
#include "expr/number_text.h"

namespace usorn {

namespace {

// Anything that is not a TokenItem is a plain ExpItem, that is, a group.
bool isGroup(const ExpItem& item) { return dynamic_cast<const TokenItem*>(&item) == nullptr; }

}  // namespace

bool ExpItem::add(std::unique_ptr<ExpItem> item) {
    const bool lastIsOperator = lastItem != nullptr && lastItem->isOperator();
    if (item->isOperator()) {
        auto* op = static_cast<OpItem*>(item.get());
        const bool atStart = items.empty();
        // A "+" first in the group is dropped. After a pending "-" it falls through and fails, so
        // "-+3" is rejected, as is "2*+3".
        if (op->op == '+' && atStart && !pendingSign) return true;
        if (op->op == '-' && (atStart || lastIsOperator)) {
            // Toggles, so "--3" reads as 3 and "2*-3" as 2 times -3.
            pendingSign = !pendingSign;
            return true;
        }
        if (atStart || lastIsOperator) return false;
        // Operators get a false negation entry so negated stays indexed like items.
        op->index = items.size();
        negated.push_back(false);
    } else {
        // An operand right after an operand fails.
        if (lastItem != nullptr && !lastIsOperator) return false;
        negated.push_back(pendingSign);
        pendingSign = false;
    }
    lastItem = item.get();
    items.push_back(std::move(item));
    return true;
}

bool ExpItem::isComplete() const {
    if (pendingSign) return false;
    if (!items.empty() && items.back()->isOperator()) return false;
    for (const auto& item : items) {
        if (isGroup(*item) && !item->isComplete()) return false;
    }
    return true;
}

double ExpItem::operandValue(size_t index) const {
    const double value = items[index]->evaluate();
    return negated[index] ? -value : value;
}

double ExpItem::evaluate() const {
    if (items.empty()) return 0.0;
    // Operands sit at even, operators at odd positions; anything else is not
    // a value.
    if (items.size() % 2 == 0) return std::nan("");
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i]->isOperator() != (i % 2 == 1)) return std::nan("");
    }
    double sum = 0.0;
    const OpItem* sumOp = nullptr;
    double term = operandValue(0);
    // "2+3*4": term 2; "+" sets sum 2 and term 3; "*" makes term 12; the tail gives 14. "8-2-3":
    // sum 8, then 8-2 = 6, then 6-3 = 3, left to right.
    for (size_t i = 1; i + 1 < items.size(); i += 2) {
        const auto* op = static_cast<const OpItem*>(items[i].get());
        const double next = operandValue(i + 1);
        if (op->isProduct()) {
            op->left = term;
            op->right = next;
            term = op->evaluate();
            continue;
        }
        if (sumOp != nullptr) {
            sumOp->left = sum;
            sumOp->right = term;
            sum = sumOp->evaluate();
        } else {
            sum = term;
        }
        sumOp = op;
        term = next;
    }
    // With no "+" or "-" in the group, the running product is the value.
    if (sumOp == nullptr) return term;
    sumOp->left = sum;
    sumOp->right = term;
    return sumOp->evaluate();
}

bool ExpItem::endsWithOperator() const {
    for (const auto& item : items) {
        if (isGroup(*item) && item->endsWithOperator()) return true;
    }
    return lastItem != nullptr && lastItem->isOperator();
}

std::string ExpItem::toText() const {
    std::string text = "(";
    for (size_t i = 0; i < items.size(); ++i) {
        // Shows a folded minus again in front of its operand.
        if (negated[i]) text += "-";
        text += items[i]->toText();
    }
    text += ")";
    return text;
}

double OpItem::evaluate() const {
    switch (op) {
        case '*': return left * right;
        case '+': return left + right;
        case '-': return left - right;
        // Division by zero gives NaN rather than an infinity.
        case '/': return right == 0.0 ? std::nan("") : left / right;
        default: return std::nan("");
    }
}

double VarItem::evaluate() const {
    if (values == nullptr) return 0.0;
    auto it = values->find(token);
    // A name with no stored number reads 0.
    return it == values->end() ? 0.0 : it->second;
}

// A constant reads its leading number, or 0 when it has none.
double ConItem::evaluate() const { return leadingNumber(token).value_or(0.0); }

}  // namespace usorn
