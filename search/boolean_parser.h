#pragma once

#include <cstddef>
#include <cwctype>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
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
// read. Derived supplies `bool factor()`, which reads one operand (with its own prefixes)
// and pushes its steps onto `program`; with `groups` set, "(" expression ")" is a factor
// too. Nesting is read with a stack of its own, never by recursion: a text of any depth
// is parsed without running out of the thread's stack.
template <class Derived>
class ExpressionParser {
public:
    explicit ExpressionParser(std::wstring_view text) : text_(text) {}

    bool parse() {
        // The operator waiting for the right operand of each open group (the whole text first).
        std::vector<std::optional<Program::Op>> pending(1);
        for (;;) {
            skip_blanks();
            if (Derived::groups && at(L'(')) {
                ++pos_;
                pending.emplace_back();
                continue;
            }
            if (!static_cast<Derived*>(this)->factor())
                return false;
            // A factor ended: apply its group's operator, then close groups or go on.
            for (;;) {
                if (const auto op = std::exchange(pending.back(), std::nullopt))
                    program.push_operator(*op);
                skip_blanks();
                if (at(L'|') || at(L'&')) {
                    pending.back() = at(L'|') ? Program::Op::or_op : Program::Op::and_op;
                    ++pos_;
                    break;
                }
                if (pending.size() > 1 && at(L')')) {
                    ++pos_;
                    pending.pop_back();
                    continue;
                }
                return pending.size() == 1 && pos_ == text_.size();
            }
        }
    }

    Program program;

protected:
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
