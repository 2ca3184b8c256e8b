#pragma once
// The arithmetic tree of a compiled cell: groups of operands and operators,
// one group per pair of parentheses. A group's children alternate operand,
// operator, operand, ...
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace usorn {

class ExpItem {
public:
    virtual ~ExpItem() = default;

    // Value of the group: "*" and "/" before "+" and "-", left to right.
    // An empty group is 0. A division by zero gives NaN, which the cell
    // turns into an empty text.
    virtual double evaluate() const;
    virtual bool isOperator() const { return false; }
    // True when any child group or the group itself ends with an operator.
    virtual bool endsWithOperator() const;
    // "(" + the children's texts + ")".
    virtual std::string toText() const;

    // Adds an operand or operator following the sign rules: a "+" first in
    // the group is dropped; a "-" first in the group or after an operator is
    // held as the pending sign and negates the next operand. Returns false
    // when the item cannot follow what the group holds (two operands or two
    // operators in a row).
    bool add(std::unique_ptr<ExpItem> item);
    // True when the group is a well-formed alternation: no pending sign, not
    // ending with an operator, every nested group well-formed as well.
    bool isComplete() const;

    const std::vector<std::unique_ptr<ExpItem>>& children() const { return items; }

protected:
    std::vector<std::unique_ptr<ExpItem>> items;
    ExpItem* lastItem = nullptr;
    bool pendingSign = false;
    // Operands added while a sign was pending, by child index.
    std::vector<bool> negated;

private:
    double operandValue(size_t index) const;
};

class TokenItem : public ExpItem {
public:
    explicit TokenItem(std::string text) : token(std::move(text)) {}
    double evaluate() const override { return 0.0; }
    bool endsWithOperator() const override { return false; }
    std::string toText() const override { return token; }

    std::string token;
};

class OpItem : public TokenItem {
public:
    OpItem(char op, size_t indexInParent) : TokenItem(std::string(1, op)), op(op), index(indexInParent) {}
    // Applies the operator to left and right.
    double evaluate() const override;
    bool isOperator() const override { return true; }
    // Whether this operator binds tighter than "+" and "-".
    bool isProduct() const { return op == '*' || op == '/'; }

    char op;
    mutable double left = 0.0;
    mutable double right = 0.0;
    size_t index;  // position in the parent group, set when added
};

// A variable of the owning cell ("$V1", ...); 0 when the cell stored no number
// for it. Any other word is a variable nobody stores, so it reads 0 too.
class VarItem : public TokenItem {
public:
    VarItem(std::string name, const std::map<std::string, double>* values)
        : TokenItem(std::move(name)), values(values) {}
    double evaluate() const override;

    const std::map<std::string, double>* values;
};

// A decimal constant made of digits and ".".
class ConItem : public TokenItem {
public:
    explicit ConItem(std::string text) : TokenItem(std::move(text)) {}
    double evaluate() const override;
};

}  // namespace usorn
