// Small helpers of the expression tests: evaluating text, showing a result, catching the error
// an evaluation raises.
#pragma once

#include <string>
#include <string_view>

#include "host/error/error.h"
#include "host/expr/expr.h"
#include "host/item/dates.h"
#include "host/item/numtext.h"

namespace exprtest {

inline host::Item ev(std::string_view text) { return host::expr::compile(text).eval(); }

// A result as text: text as is, numbers as STR() shows them (width and decimals), logicals
// T/F, dates as DTOS(), else the VALTYPE letter.
inline std::string show(const host::Item& v) {
  if (v.isText()) return v.textCopy();
  if (v.isNumeric()) return host::strOf(v);
  if (v.isLogical()) return v.asLogical() ? "T" : "F";
  if (v.isDate()) return host::dtos(v.asDate());
  return std::string(1, v.valType());
}

// Evaluates text with an error block that records the error and BREAKs; the description of the error
// (genCode 0 when none was raised).
inline host::error::ErrorSpec errorOf(std::string_view text) {
  host::error::ErrorSpec seen;
  host::Item block = host::Item::block([&seen](host::Args a) -> host::Item {
    seen = host::error::readError(a[0]);
    host::error::breakWith();
  });
  host::Item old = host::error::setErrorBlock(block);
  try {
    ev(text);
  } catch (const host::error::Break&) {
  }
  host::error::setErrorBlock(old);
  return seen;
}

}  // namespace exprtest
