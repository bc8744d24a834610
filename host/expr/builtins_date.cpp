// Date functions of expressions.  Dates are shown as MM/DD/YY (the host's default date format,
// century off) and two-digit years read back as 19YY.
#include <cstdio>
#include <string>

#include "host/expr/builtins.h"
#include "host/expr/raise.h"
#include "host/item/dates.h"

namespace host::expr::detail {

namespace {

// BASE subcodes of argument errors, one per function.
enum : int {
  kSubYear = 1112, kSubMonth = 1113, kSubDay = 1114, kSubDow = 1115, kSubCmonth = 1116,
  kSubCdow = 1117, kSubDtoc = 1118, kSubCtod = 1119, kSubDtos = 1120, kSubStod = 1121,
};

constexpr int kEpochCentury = 1900;  // two-digit years belong to this century (SET EPOCH)
constexpr int kYearWidth = 5;        // STR(YEAR()) is 5 columns wide
constexpr int kMonthDayWidth = 3;    // STR(MONTH()), STR(DAY()) are 3 columns wide

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};
constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Year, month and day of a date argument; zeros for the empty date.
bool partsOf(Args a, int& y, int& m, int& d) {
  if (!arg(a, 0).isDate()) return false;
  if (!ymdFromJulian(arg(a, 0).asDate(), y, m, d)) y = m = d = 0;
  return true;
}

// Reads up to three numbers separated by anything else; answers how many were found.
int readNumbers(std::string_view s, int (&out)[3], int (&digits)[3]) {
  int count = 0;
  size_t i = 0;
  while (count < 3) {
    while (i < s.size() && !(s[i] >= '0' && s[i] <= '9')) ++i;
    if (i >= s.size()) break;
    int v = 0, n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++n)
      if (n < 6) v = v * 10 + (s[i] - '0');
    out[count] = v;
    digits[count] = n;
    ++count;
  }
  return count;
}

}  // namespace

std::string dateToText(int32_t julian) {
  int y, m, d;
  if (!ymdFromJulian(julian, y, m, d)) return "  /  /  ";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", m, d, y % 100);
  return buf;
}

namespace fn {

Item dtos(Args a) {
  if (!arg(a, 0).isDate()) return raiseArgError(kSubDtos, "DTOS", a);
  return Item::text(host::dtos(arg(a, 0).asDate()));
}

Item stod(Args a) {
  if (!arg(a, 0).isText()) return raiseArgError(kSubStod, "STOD", a);
  return Item::date(host::stod(arg(a, 0).str()));
}

Item dtoc(Args a) {
  if (!arg(a, 0).isDate()) return raiseArgError(kSubDtoc, "DTOC", a);
  return Item::text(dateToText(arg(a, 0).asDate()));
}

// CTOD("MM/DD/YY") or with a four-digit year; anything that is not a valid date gives the
// empty date.
Item ctod(Args a) {
  if (!arg(a, 0).isText()) return raiseArgError(kSubCtod, "CTOD", a);
  return Item::date(host::expr::dateFromText(arg(a, 0).str()));
}

Item date(Args) { return Item::date(today()); }

Item year(Args a) {
  int y, m, d;
  if (!partsOf(a, y, m, d)) return raiseArgError(kSubYear, "YEAR", a);
  return Item::integer(y, kYearWidth);
}

Item month(Args a) {
  int y, m, d;
  if (!partsOf(a, y, m, d)) return raiseArgError(kSubMonth, "MONTH", a);
  return Item::integer(m, kMonthDayWidth);
}

Item day(Args a) {
  int y, m, d;
  if (!partsOf(a, y, m, d)) return raiseArgError(kSubDay, "DAY", a);
  return Item::integer(d, kMonthDayWidth);
}

Item dow(Args a) {
  if (!arg(a, 0).isDate()) return raiseArgError(kSubDow, "DOW", a);
  return Item::integer(dayOfWeek(arg(a, 0).asDate()), kMonthDayWidth);
}

Item cdow(Args a) {
  if (!arg(a, 0).isDate()) return raiseArgError(kSubCdow, "CDOW", a);
  int w = dayOfWeek(arg(a, 0).asDate());
  return Item::text(w >= 1 && w <= 7 ? kDayNames[w - 1] : "");
}

Item cmonth(Args a) {
  int y, m, d;
  if (!partsOf(a, y, m, d)) return raiseArgError(kSubCmonth, "CMONTH", a);
  return Item::text(m >= 1 && m <= 12 ? kMonthNames[m - 1] : "");
}

}  // namespace fn

}  // namespace host::expr::detail

namespace host::expr {

std::string dateToText(int32_t julian) { return detail::dateToText(julian); }

int32_t dateFromText(std::string_view text) {
  int n[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
  if (detail::readNumbers(text, n, digits) < 3) return 0;
  int year = digits[2] <= 2 ? detail::kEpochCentury + n[2] : n[2];
  return julianFromYmd(year, n[0], n[1]);
}

}  // namespace host::expr
