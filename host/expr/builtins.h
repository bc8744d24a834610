// The built-in functions of expressions: a fixed table of side-effect-free functions over
// host items.  IIF()/IF(), DELETED() and RECNO() are not in the table: the parser turns them
// into nodes of their own (lazy evaluation, work-area binding).
#pragma once

#include <string>
#include <string_view>

#include "host/expr/node.h"

namespace host::expr::detail {

struct Builtin {
  std::string_view name;  // upper case, at most ten characters
  int minArgs;
  int maxArgs;            // -1: any number
  BuiltinFn fn;
};

// The entry for `name` (upper case, already cut to ten characters), nullptr when none.
const Builtin* findBuiltin(std::string_view name);
// True for the names the parser handles itself.
bool isSpecialForm(std::string_view name);

// Argument access shared by the function files.
const Item& arg(Args a, size_t i);  // argument i (from 0), NIL when absent
bool given(Args a, size_t i);       // present and not NIL

// Text helpers that more than one function uses.
std::string dateToText(int32_t julian);  // DTOC(): MM/DD/YY
std::string padText(const Item& v);      // the text PADx() pads: text, trimmed STR(), DTOC()

// The functions, one per host name (builtins_text.cpp, builtins_num.cpp, builtins_date.cpp,
// builtins_misc.cpp, transform.cpp).
namespace fn {
Item upper(Args), lower(Args), trim(Args), ltrim(Args), alltrim(Args), substr(Args), left(Args),
    right(Args), len(Args), space(Args), replicate(Args), padr(Args), padl(Args), padc(Args),
    at(Args), rat(Args), chr(Args), asc(Args), isalpha(Args), isdigit(Args), isupper(Args),
    islower(Args), strtran(Args), stuff(Args);
Item str(Args), strzero(Args), val(Args), abs(Args), int_(Args), round(Args), min(Args),
    max(Args), mod(Args), sqrt(Args), exp(Args), log(Args);
Item dtos(Args), stod(Args), dtoc(Args), ctod(Args), date(Args), year(Args), month(Args),
    day(Args), dow(Args), cdow(Args), cmonth(Args);
Item empty(Args), type(Args), valtype(Args), descend(Args), eval(Args), transform(Args);
}  // namespace fn

}  // namespace host::expr::detail
