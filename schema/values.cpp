/*
 * Implements the value helpers and registers each as a host native at the end. compareValues and
 * deepEqual recurse into each other through elementEqual, sharing one function-local stack of
 * array pairs that PairGuard pushes and pops, so a pair met again during recursion counts as
 * equal. convertToField picks a helper by the value's kind and hands it the upper-cased first
 * letter of the field type; textToDate and textToNumber serve character values. seekLive runs its
 * seek inside ShowDeleted, which puts the hidden-deleted setting back when it leaves scope.
 */
#include "schema/values.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/classkit/natives.h"
#include "host/item/dates.h"
#include "host/item/numtext.h"
#include "host/rdd/work_areas.h"
#include "native/context/object_access.h"
#include "host/item/ascii.h"

namespace tw::values {

namespace {

using host::Item;

// Field-structure row: name, type letter, width, decimals.
inline constexpr size_t kStructType = 2;
inline constexpr size_t kStructWidth = 3;
inline constexpr size_t kStructDecimals = 4;

using host::upper;

// Pairs of arrays under comparison, innermost last; a pair met again counts as equal.
std::vector<std::pair<const void*, const void*>>& pairsInProgress() {
  // One stack for the whole process, keyed by the arrays' data addresses rather than by the Items,
  // so two Items for the same array match.
  static std::vector<std::pair<const void*, const void*>> pairs;
  return pairs;
}

// Scope guard: the pair stays on the stack exactly as long as its comparison runs, and is popped
// on every exit, including the early false return inside deepEqual.
class PairGuard {
 public:
  PairGuard(const void* a, const void* b) { pairsInProgress().emplace_back(a, b); }
  ~PairGuard() { pairsInProgress().pop_back(); }
  PairGuard(const PairGuard&) = delete;
  PairGuard& operator=(const PairGuard&) = delete;
};

// Linear scan; the stack is only as deep as the current array nesting.
bool inProgress(const void* a, const void* b) {
  for (const auto& p : pairsInProgress()) {
    if (p.first == a && p.second == b) return true;
  }
  return false;
}

// Exact equality of two scalar values of the same kind.
bool scalarEqual(const Item& a, const Item& b) {
  // Callers check valType first, so only a's kind is switched on; any kind not listed (arrays,
  // blocks, objects) answers false here.
  switch (a.type()) {
    case Item::Type::Nil: return true;
    case Item::Type::Character: return a.str() == b.str();
    case Item::Type::Numeric: return a.asDouble() == b.asDouble();
    case Item::Type::Logical: return a.asLogical() == b.asLogical();
    case Item::Type::Date: return a.asDate() == b.asDate();
    default: return false;
  }
}

// Element rule inside arrays: unlike compareValues, two code blocks compare equal and text is
// always compared case-sensitively.
bool elementEqual(const Item& a, const Item& b) {
  if (a.valType() != b.valType()) return false;
  if (a.isArray()) return deepEqual(a, b);
  if (a.isBlock()) return true;
  return scalarEqual(a, b);
}

}  // namespace

// Text counts as empty when no byte is a non-blank. A numeric 0.0 and the empty date 0 count as
// empty; kinds not listed never do.
bool isEmptyValue(const Item& v) {
  switch (v.type()) {
    case Item::Type::Nil: return true;
    case Item::Type::Character: return v.str().find_first_not_of(' ') == std::string_view::npos;
    case Item::Type::Numeric: return v.asDouble() == 0;
    case Item::Type::Logical: return !v.asLogical();
    case Item::Type::Date: return v.asDate() == 0;
    default: return false;
  }
}

// Case folding applies only at this top level; text nested in arrays still goes through
// deepEqual's exact comparison.
bool compareValues(const Item& a, const Item& b, bool caseSensitive) {
  if (a.valType() != b.valType()) return false;
  if (a.isText() && !caseSensitive) return upper(a.str()) == upper(b.str());
  if (a.isArray()) return deepEqual(a, b);
  if (a.isBlock()) return false;
  return scalarEqual(a, b);
}

bool deepEqual(const Item& a, const Item& b) {
  if (!a.isArray() || !b.isArray()) return false;
  if (a.length() != b.length()) return false;
  const void* pa = a.arrayData();
  const void* pb = b.arrayData();
  // Met again further up the recursion: answering true ends the cycle, and the outer comparison
  // still checks every other element.
  if (inProgress(pa, pb)) return true;
  // Pushed after the length check, so arrays of different length never enter the stack.
  PairGuard guard(pa, pb);
  for (size_t i = 1; i <= a.length(); ++i) {
    // Elements are taken by copy: a comparison may not hold references into arrays it reads.
    if (!elementEqual(a.get(i), b.get(i))) return false;
  }
  return true;
}

// Example: "12/31/99" gives parts {12, 31, 99}, and the year has two digits, so 1999-12-31.
// "20240105..." takes the eight-digit branch instead.
int32_t textToDate(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  text = text.substr(first);
  // Only the first eight bytes are tested; anything after them is ignored.
  if (text.size() >= 8 && text.substr(0, 8).find_first_not_of("0123456789") == std::string_view::npos)
    return host::stod(text.substr(0, 8));
  // Month, day, year: runs of digits separated by anything else.
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  size_t k = 0;
  for (size_t i = 0; i < text.size() && k < 3;) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    // Each run is capped at four digits; a longer run carries on as the next part.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits[k] < 4) {
      parts[k] = parts[k] * 10 + (text[i] - '0');
      ++digits[k];
      ++i;
    }
    ++k;
  }
  // Fewer than three digit runs, such as "12/31", yields the empty date.
  if (k < 3) return 0;
  // A year written with one or two digits means 19yy: "1/2/5" gives 1905.
  int year = digits[2] <= 2 ? 1900 + parts[2] : parts[2];
  return host::julianFromYmd(year, parts[0], parts[1]);
}

// Example: "  -12.50kg" builds "-12.50" with two decimals and answers 12.5 negated, carrying 2
// decimals; "42" answers the integer 42; blanks only give "" and the integer 0.
Item textToNumber(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  std::string clean;  // sign, digits and point of the number, for strtod
  int decimals = 0;
  bool point = false;
  // The sign is accepted only right after the leading blanks.
  if (i != std::string_view::npos && (text[i] == '-' || text[i] == '+')) clean += text[i++];
  for (; i < text.size(); ++i) {
    char c = text[i];
    // A second point ends the number like any other byte: "1.2.3" reads as 1.2.
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (point) ++decimals;
    } else {
      break;
    }
    clean += c;
  }
  double value = std::strtod(clean.c_str(), nullptr);
  // The bound keeps the cast to int64 exact; a larger whole number stays a double with 0 decimals.
  if (decimals == 0 && value > -9.0e15 && value < 9.0e15)
    return Item::integer(static_cast<int64_t>(value));
  return Item::number(value, 0, decimals);
}

namespace {

Item characterTo(const Item& v, char type) {
  switch (type) {
    case 'C':
    case 'M': return v;
    case 'D': return Item::date(textToDate(v.str()));
    case 'N': return textToNumber(v.str());
    case 'L': {
      // Only the first byte counts, in either case: "yes" and "True" give true, "" gives false.
      char c = v.str().empty() ? '\0' : host::upperAscii(v.str()[0]);
      return Item::logical(c == 'T' || c == 'Y');
    }
    default: return Item();
  }
}

Item numericTo(const Item& v, char type, int width, int decimals) {
  switch (type) {
    case 'C':
    case 'M': return Item::text(host::strOf(v, width, decimals));
    case 'D': return Item::date(0);
    case 'N': return v;
    // Only a strictly positive number becomes true; zero and negatives give false.
    case 'L': return Item::logical(v.asDouble() > 0);
    default: return Item();
  }
}

Item dateTo(const Item& v, char type) {
  switch (type) {
    case 'C':
    case 'M': return Item::text(host::dtos(v.asDate()));
    case 'D': return v;
    case 'N': return Item::integer(0);
    case 'L': return Item::logical(false);
    default: return Item();
  }
}

Item logicalTo(const Item& v, char type) {
  switch (type) {
    case 'C':
    case 'M': return Item::text(v.asLogical() ? "T" : "F");
    case 'D': return Item::date(0);
    case 'N': return Item::integer(v.asLogical() ? 1 : 0);
    case 'L': return v;
    default: return Item();
  }
}

}  // namespace

// value \ field  "C"/"M"                     "D"             "N"         "L"
// character      the value                   textToDate      VAL()       first byte T or Y
// numeric        STR(v, width, decimals)     empty date      the value   v > 0
// date           DTOS()                      the value       0           false
// logical        "T" / "F"                   empty date      1 / 0       the value
Item convertToField(const Item& value, const Item& fieldDescription) {
  // The description is the structure row; its type, width and decimals are read by position.
  if (!fieldDescription.isArray()) return Item();
  std::string_view typeText = fieldDescription.get(kStructType).str();
  // Only the first letter matters and any case works, so "numeric" counts as "N".
  char type = typeText.empty() ? '\0' : host::upperAscii(typeText[0]);
  switch (value.type()) {
    case Item::Type::Character: return characterTo(value, type);
    case Item::Type::Numeric:
      return numericTo(value, type, fieldDescription.get(kStructWidth).asInt(),
                       fieldDescription.get(kStructDecimals).asInt());
    case Item::Type::Date: return dateTo(value, type);
    case Item::Type::Logical: return logicalTo(value, type);
    default: return Item();
  }
}

Item voidValue(std::string_view typeLetter) {
  char c = typeLetter.empty() ? '\0' : host::upperAscii(typeLetter[0]);
  switch (c) {
    case 'A': return Item::array(0);
    case 'C': return Item::text("");
    case 'N': return Item::integer(0);
    case 'D': return Item::date(0);
    case 'B': return Item::block([](host::Args) { return Item(); }, {}, "{|| NIL}");
    case 'L': return Item::logical(false);
    default: return Item();
  }
}

bool allClear(const Item& flags) {
  // The array test sits in the loop condition, so any non-array skips the loop and answers true;
  // elements are read with asLogical, whatever their kind.
  for (size_t i = 1; i <= flags.length() && flags.isArray(); ++i) {
    if (flags.get(i).asLogical()) return false;
  }
  return true;
}

namespace {

// Switches the hiding of deleted records off while it lives.
class ShowDeleted {
 public:
  // setHideDeleted answers the setting it replaces, which is kept to be put back.
  ShowDeleted() : saved_(host::rdd::setHideDeleted(false)) {}
  ~ShowDeleted() { host::rdd::setHideDeleted(saved_); }
  ShowDeleted(const ShowDeleted&) = delete;
  ShowDeleted& operator=(const ShowDeleted&) = delete;

 private:
  bool saved_;
};

}  // namespace

bool seekLive(const Item& key, bool soft) {
  host::rdd::WorkArea* wa = host::rdd::area(0);
  if (!wa) return false;
  // The seek key is built before deleted records are shown, so an early false return leaves the
  // setting untouched.
  Item live = access::liveKey(key);
  if (!live.isText()) return false;  // no memory for a long key
  // Deleted records must be visible while seeking; the destructor restores the previous setting
  // even if seek raises.
  ShowDeleted showDeleted;
  wa->seek(live, soft);
  return wa->found();
}

namespace {

// TWCOMPARE (a, b [, case flag]): the flag defaults to true when it is not a logical.
void twcompare(host::Frame& f) {
  // Any non-logical third argument, including a missing one, means case-sensitive.
  bool caseSensitive = f.item(3).isLogical() ? f.logical(3) : true;
  f.retLogical(compareValues(f.item(1), f.item(2), caseSensitive));
}
void twdeepcomp(host::Frame& f) { f.retLogical(deepEqual(f.item(1), f.item(2))); }
void twconvert(host::Frame& f) { f.ret(convertToField(f.item(1), f.item(2))); }
void twallclear(host::Frame& f) { f.retLogical(allClear(f.item(1))); }
void voidNative(host::Frame& f) { f.ret(voidValue(f.text(1))); }
void dbrseek(host::Frame& f) { f.retLogical(seekLive(f.item(1), f.logical(2))); }

}  // namespace

// The registered names are the host-side names; the leading underscore of _TWCONVERT is part of
// its name.
TW_NATIVE("TWCOMPARE", twcompare);
TW_NATIVE("TWDEEPCOMP", twdeepcomp);
TW_NATIVE("_TWCONVERT", twconvert);
TW_NATIVE("TWALLCLEAR", twallclear);
TW_NATIVE("VOID", voidNative);
TW_NATIVE("DBRSEEK", dbrseek);

}  // namespace tw::values
