// Number to text as the host's STR() renders it: right-justified in a given width with a given
// number of decimals, the whole width filled with "*" when the value does not fit.  The digits
// are the double's exact decimal value rounded half away from zero at the last decimal, for
// every magnitude (so 2.675, stored as 2.67499999..., gives "2.67", and 999999999999999 stays
// itself).  Also the default width rule of numbers that carry none.
#pragma once

#include <string>

#include "host/item/item.h"

namespace host {

// Renders value right-justified in `width` columns with `decimals` decimals; all "*" when it
// does not fit.  A width <= 0 takes the default display width of the value.
std::string numToText(double value, int width, int decimals);
std::string numToText(int64_t value, int width, int decimals = 0);

// |value| rounded at `decimals` places (0 ... 9) exactly as numToText() rounds it, counted in
// units of the last decimal: numToText() writes these digits.  False when the value is not
// finite or the units reach 10^12 (where the caller must use numToText()); a fast path for
// writers of field text and keys.
bool roundedUnits(double value, int decimals, uint64_t& units);

// STR() of an item: width and decimals given (< 0 = not given) or taken from the item.
std::string strOf(const Item& number, int width = -1, int decimals = -1);

}  // namespace host
