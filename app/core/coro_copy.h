#pragma once

// `co_return seftaCopy(x);` hands a coroutine's caller a copy of x and leaves x as it was.
//
// g++ 12 treats the operand of `co_return name;` as an rvalue whenever `name` is a plain name that is not const:
// not only the coroutine's own local variables (where moving is right) but also members (m_result, or a member
// reached through a lambda's captured this), globals and statics, reference parameters and a lambda's captures.
// Such a `co_return` moves the value out of its owner, which is left empty: a second wait for a dialog's result
// answered an empty value, a fixture's second use found its data gone. Returning anything the coroutine does not
// own goes through this copy.
template <typename T>
[[nodiscard]] T seftaCopy(const T &value)
{
    return value;
}
