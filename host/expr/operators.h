// The operators of expressions on host items: arithmetic with the host's rules for the
// display decimals of results, text concatenation, date arithmetic and the comparisons with
// the SET EXACT rule.  Operand kinds that an operator does not take raise the BASE argument
// error of that operator (subcodes in expr.h).  .AND., .OR. and IIF() evaluate lazily and so
// live in the node tree, not here.
#pragma once

#include <string_view>

#include "host/item/item.h"

namespace host::expr::detail {

enum class BinOp {
  Plus, Minus, Multiply, Divide, Modulus, Power,
  Equal, ExactEqual, NotEqual, Less, LessEqual, Greater, GreaterEqual, Contains,
};

Item applyBinary(BinOp op, const Item& a, const Item& b);
Item negate(const Item& a);
Item logicalNot(const Item& a);

// Text comparison as the host's operators do it: bytes unsigned; with `exact` off a left
// operand at least as long as the right one compares equal when the right one is its prefix.
// Answers <0, 0 or >0.
int compareText(std::string_view a, std::string_view b, bool exact);

// A number result: integer-held when `decimals` is 0 and the value is a whole number within
// 32 bits, else double-held with those display decimals.
Item numberResult(double value, int decimals);

}  // namespace host::expr::detail
