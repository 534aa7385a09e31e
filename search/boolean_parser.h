#pragma once

#include <cstddef>
#include <cwctype>
#include <functional>
#include <string_view>
#include <vector>

namespace zelk::BooleanParser {

// The evaluation stack of the mask and filter languages. Each binary operator pops
// the right operand, then the left one; popping an empty stack fails a contract check
// (the grammars never do it) and reads as false.
class Stack {
public:
    void push(bool value) {
        if (size_ < inline_depth)
            inline_[size_] = value;
        else
            deeper_.push_back(value);
        ++size_;
    }
    void or_op();
    void and_op();
    void not_op();
    // The value of the expression: the top after the last step (false when empty).
    bool top() const { return size_ == 0 ? false : at(size_ - 1); }

private:
    // Evaluated once per entry: no allocation for the usual shallow expressions.
    static constexpr std::size_t inline_depth = 32;
    bool at(std::size_t i) const { return i < inline_depth ? inline_[i] : deeper_[i - inline_depth]; }
    bool pop();
    bool inline_[inline_depth] = {};
    std::vector<bool> deeper_;
    std::size_t size_ = 0;
};

// An expression in evaluation order: operand indices and operators, as parsed. Every
// operand is evaluated, whatever the values already known.
class Program {
public:
    enum class Op { or_op, and_op, not_op };

    void push_operand(std::size_t index) { steps_.push_back(Step{false, index, Op::or_op}); }
    void push_operator(Op op) { steps_.push_back(Step{true, 0, op}); }
    std::size_t size() const { return steps_.size(); }
    void truncate(std::size_t size) { steps_.resize(size); }

    bool evaluate(const std::function<bool(std::size_t)>& operand_value) const;

private:
    struct Step {
        bool is_operator;
        std::size_t operand;
        Op op;
    };
    std::vector<Step> steps_;
};

// White space between tokens: the platform's white-space class.
inline bool is_blank(wchar_t c) { return std::iswspace(c) != 0; }

// The binary part shared by both grammars: expression = factor { ("|" | "&") factor },
// equal precedence, from the left; blanks skipped between tokens; the whole text must be
// read. Derived supplies `bool factor()`, which pushes its own steps onto `program`.
template <class Derived>
class ExpressionParser {
public:
    explicit ExpressionParser(std::wstring_view text) : text_(text) {}

    bool parse() {
        if (!expression())
            return false;
        skip_blanks();
        return pos_ == text_.size();
    }

    Program program;

protected:
    bool expression() {
        if (!static_cast<Derived*>(this)->factor())
            return false;
        for (;;) {
            const std::size_t save = pos_;
            const std::size_t steps = program.size();
            skip_blanks();
            if (pos_ < text_.size() && (text_[pos_] == L'|' || text_[pos_] == L'&')) {
                const auto op = text_[pos_] == L'|' ? Program::Op::or_op : Program::Op::and_op;
                ++pos_;
                if (static_cast<Derived*>(this)->factor()) {
                    program.push_operator(op);
                    continue;
                }
            }
            pos_ = save;
            program.truncate(steps);
            return true;
        }
    }

    void skip_blanks();
    bool at(wchar_t c) const { return pos_ < text_.size() && text_[pos_] == c; }

    std::wstring_view text_;
    std::size_t pos_ = 0;
};

inline std::wstring_view trim(std::wstring_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

template <class Derived>
void ExpressionParser<Derived>::skip_blanks() {
    while (pos_ < text_.size() && is_blank(text_[pos_]))
        ++pos_;
}

} // namespace zelk::BooleanParser
