/*
 * Defines the mutex of GlobalSpiritGuard and runs a parsed Program: each step either pushes an
 * operand's value, fetched through the callback, or replaces the stack's top values with the
 * result of an operator.
 */
#include "search/boolean_parser.h"

#include "core/contract.h"
#include "search/global_spirit_guard.h"

namespace zelk {

std::mutex GlobalSpiritGuard::m;

namespace BooleanParser {

bool Stack::pop() {
    if (!ZELK_CHECK(size_ > 0))
        return false;
    // The value is read before trimming; once size_ reaches inline_depth it lived in deeper_.
    // Example: size 33 reads index 32, which is deeper_[0].
    const bool value = at(--size_);
    if (size_ >= inline_depth)
        deeper_.pop_back();
    return value;
}

void Stack::or_op() {
    const bool right = pop();
    const bool left = pop();
    push(left || right);
}

void Stack::and_op() {
    const bool right = pop();
    const bool left = pop();
    push(left && right);
}

void Stack::not_op() { push(!pop()); }

bool Program::evaluate(const std::function<bool(std::size_t)>& operand_value) const {
    Stack stack;
    for (const Step& step : steps_) {
        if (!step.is_operator) {
            stack.push(operand_value(step.operand));
            continue;
        }
        switch (step.op) {
        case Op::or_op: stack.or_op(); break;
        case Op::and_op: stack.and_op(); break;
        case Op::not_op: stack.not_op(); break;
        }
    }
    return stack.top();
}

} // namespace BooleanParser
} // namespace zelk
