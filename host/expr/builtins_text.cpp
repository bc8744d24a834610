// Character functions of expressions.  Case conversion touches ASCII letters only: bytes of
// 0x80 and above are CP437 and stay as they are.
#include <algorithm>
#include <cmath>
#include <string>

#include "host/error/error.h"
#include "host/expr/builtins.h"
#include "host/expr/raise.h"
#include "host/item/numtext.h"
#include "host/item/ascii.h"

namespace host::expr::detail {

namespace {

// BASE subcodes of argument errors, one per function.
enum : int {
  // Some functions share a subcode: ALLTRIM reuses kSubTrim and RAT reuses kSubAt.
  kSubTrim = 1100, kSubLtrim = 1101, kSubUpper = 1102, kSubLower = 1103, kSubChr = 1104,
  kSubSpace = 1105, kSubReplicate = 1106, kSubAsc = 1107, kSubAt = 1108, kSubSubstr = 1110,
  kSubLen = 1111, kSubLeft = 1124, kSubRight = 1125, kSubPad = 1126, kSubStrtran = 1127,
  kSubStuff = 1128,
};

// A count argument: its value truncated, clamped into [0, limit].
size_t countArg(const Item& v, size_t limit) {
  // Truncates toward zero. The test !(d > 0) sends negatives, zero and NaN to 0. Examples: 3.9
  // gives 3, -2 gives 0, and 1e30 with a limit of 10 gives 10.
  double d = std::trunc(v.asDouble());
  if (!(d > 0)) return 0;
  return d >= static_cast<double>(limit) ? limit : static_cast<size_t>(d);
}

// Reports a BASE string overflow carrying the first two arguments; the error block's answer
// becomes the function's result.
Item overflow(std::string_view op, Args a) {
  return raiseBase(error::kGenStrOverflow, kSubStringOverflow, op, "String overflow",
                   {arg(a, 0), arg(a, 1)});
}

// Requested lengths beyond this are refused before anything is allocated.
bool tooLong(const Item& n) { return n.asDouble() > static_cast<double>(kMaxStringLength); }

// Only text is accepted; any other type raises the caller's own subcode.
Item mapCase(Args a, int subCode, std::string_view name, bool toUpper) {
  if (!arg(a, 0).isText()) return raiseArgError(subCode, name, a);
  return Item::text(toUpper ? host::upper(arg(a, 0).str()) : host::lower(arg(a, 0).str()));
}

using host::trimLeft;
using host::trimRight;

enum class PadSide { Right, Left, Centre };

// Only the width must be numeric; the value may be any type, and padText turns types it does not
// handle into "". The fill is the first byte of a non-empty text third argument, otherwise a
// space. For PADC("ab", 7): extra = 5, before = 2, after = 3, giving "  ab   ". Text longer than
// the width is cut on the right, even for PADL.
Item pad(Args a, PadSide side, std::string_view name) {
  if (!arg(a, 1).isNumeric()) return raiseArgError(kSubPad, name, a);
  if (tooLong(arg(a, 1))) return overflow(name, a);
  size_t n = countArg(arg(a, 1), kMaxStringLength);
  char fill = arg(a, 2).isText() && arg(a, 2).length() ? arg(a, 2).str()[0] : ' ';
  std::string s = padText(arg(a, 0));
  if (s.size() >= n) return Item::text(std::string_view(s).substr(0, n));  // cut on the right
  size_t extra = n - s.size();
  size_t before = side == PadSide::Left ? extra : (side == PadSide::Centre ? extra / 2 : 0);
  return Item::text(std::string(before, fill) + s + std::string(extra - before, fill));
}

// Non-text or empty text answers false without raising an error, so ISDIGIT(5) is false.
bool firstCharIs(Args a, bool (*test)(unsigned char)) {
  const Item& v = arg(a, 0);
  return v.isText() && v.length() > 0 && test(static_cast<unsigned char>(v.str()[0]));
}

}  // namespace

// Numbers use STR()'s default shape with leading blanks dropped; dates use MM/DD/YY.
std::string padText(const Item& v) {
  if (v.isText()) return v.textCopy();
  if (v.isNumeric()) return std::string(trimLeft(strOf(v)));
  if (v.isDate()) return dateToText(v.asDate());
  return {};
}

namespace fn {

Item upper(Args a) { return mapCase(a, kSubUpper, "UPPER", true); }
Item lower(Args a) { return mapCase(a, kSubLower, "LOWER", false); }

Item trim(Args a) {
  if (!arg(a, 0).isText()) return raiseArgError(kSubTrim, "TRIM", a);
  return Item::text(trimRight(arg(a, 0).str()));
}

Item ltrim(Args a) {
  if (!arg(a, 0).isText()) return raiseArgError(kSubLtrim, "LTRIM", a);
  return Item::text(trimLeft(arg(a, 0).str()));
}

Item alltrim(Args a) {
  if (!arg(a, 0).isText()) return raiseArgError(kSubTrim, "ALLTRIM", a);
  // Shares TRIM's subcode. Trims the right side first, then the left.
  return Item::text(trimLeft(trimRight(arg(a, 0).str())));
}

// SUBSTR(text, start[, count]): a start of 0 counts as 1; a negative start counts from the end.
Item substr(Args a) {
  const Item& t = arg(a, 0);
  if (!t.isText() || !arg(a, 1).isNumeric() || (given(a, 2) && !arg(a, 2).isNumeric()))
    return raiseArgError(kSubSubstr, "SUBSTR", a);
  std::string_view s = t.str();
  // With "HELLO": start 2 gives from 1 ("ELLO"); start -2 gives from 3 ("LO"); start -9 clamps to
  // from 0; start 6 answers "".
  double start = std::trunc(arg(a, 1).asDouble());
  size_t from;
  if (start > 0) {
    // Returning "" here keeps from within the text; a start of exactly size + 1 would be past the
    // end.
    if (start > static_cast<double>(s.size())) return Item::text("");
    from = static_cast<size_t>(start) - 1;
  } else if (start == 0) {
    from = 0;
  } else {
    double back = -start;
    from = back >= static_cast<double>(s.size()) ? 0 : s.size() - static_cast<size_t>(back);
  }
  // Without a count, the rest of the text is taken; a negative or zero count gives "". substr
  // clamps a count that runs past the end.
  size_t count = given(a, 2) ? countArg(arg(a, 2), s.size()) : s.size();
  return Item::text(s.substr(from, count));
}

Item left(Args a) {
  if (!arg(a, 0).isText() || !arg(a, 1).isNumeric()) return raiseArgError(kSubLeft, "LEFT", a);
  std::string_view s = arg(a, 0).str();
  return Item::text(s.substr(0, countArg(arg(a, 1), s.size())));
}

Item right(Args a) {
  if (!arg(a, 0).isText() || !arg(a, 1).isNumeric()) return raiseArgError(kSubRight, "RIGHT", a);
  std::string_view s = arg(a, 0).str();
  // n is clamped to the text's length, so s.size() - n cannot wrap. RIGHT("abc", 5) gives "abc".
  size_t n = countArg(arg(a, 1), s.size());
  return Item::text(s.substr(s.size() - n));
}

Item len(Args a) {
  const Item& v = arg(a, 0);
  if (!v.isText() && !v.isArray()) return raiseArgError(kSubLen, "LEN", a);
  // Text answers its byte count; an array answers its element count.
  return Item::integer(static_cast<int64_t>(v.length()));
}

Item space(Args a) {
  if (!arg(a, 0).isNumeric()) return raiseArgError(kSubSpace, "SPACE", a);
  if (tooLong(arg(a, 0))) return overflow("SPACE", a);
  return Item::text(std::string(countArg(arg(a, 0), kMaxStringLength), ' '));
}

Item replicate(Args a) {
  if (!arg(a, 0).isText() || !arg(a, 1).isNumeric())
    return raiseArgError(kSubReplicate, "REPLICATE", a);
  std::string_view s = arg(a, 0).str();
  // The limit is one above the maximum, so a count just over it still trips the check below.
  // Dividing instead of multiplying avoids overflow. Empty text gives "" for any count.
  size_t n = countArg(arg(a, 1), kMaxStringLength + 1);
  if (!s.empty() && n > kMaxStringLength / s.size()) return overflow("REPLICATE", a);
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(s);
  return Item::text(out);
}

Item padr(Args a) { return pad(a, PadSide::Right, "PADR"); }
Item padl(Args a) { return pad(a, PadSide::Left, "PADL"); }
Item padc(Args a) { return pad(a, PadSide::Centre, "PADC"); }

// AT(needle, haystack) and RAT(): position from 1 of the first / last occurrence, 0 for none or
// an empty needle.
Item at(Args a) {
  if (!arg(a, 0).isText() || !arg(a, 1).isText()) return raiseArgError(kSubAt, "AT", a);
  std::string_view n = arg(a, 0).str(), h = arg(a, 1).str();
  // An empty needle answers 0 rather than 1, as would otherwise happen with find("").
  size_t p = n.empty() ? std::string_view::npos : h.find(n);
  return Item::integer(p == std::string_view::npos ? 0 : static_cast<int64_t>(p) + 1);
}

Item rat(Args a) {
  if (!arg(a, 0).isText() || !arg(a, 1).isText()) return raiseArgError(kSubAt, "RAT", a);
  std::string_view n = arg(a, 0).str(), h = arg(a, 1).str();
  size_t p = n.empty() ? std::string_view::npos : h.rfind(n);
  return Item::integer(p == std::string_view::npos ? 0 : static_cast<int64_t>(p) + 1);
}

Item chr(Args a) {
  if (!arg(a, 0).isNumeric()) return raiseArgError(kSubChr, "CHR", a);
  // The value wraps modulo 256, with negatives brought up: CHR(321) gives byte 65, and CHR(-1)
  // gives byte 255.
  int64_t n = arg(a, 0).asInt64() % 256;
  char c = static_cast<char>(n < 0 ? n + 256 : n);
  return Item::text(std::string_view(&c, 1));
}

Item asc(Args a) {
  if (!arg(a, 0).isText()) return raiseArgError(kSubAsc, "ASC", a);
  std::string_view s = arg(a, 0).str();
  // The byte is read unsigned, so bytes 0x80 and above give 128 to 255; empty text gives 0.
  return Item::integer(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

Item isalpha(Args a) {
  return Item::logical(firstCharIs(a, [](unsigned char c) { return host::isAsciiLetter(static_cast<char>(c)); }));
}
Item isdigit(Args a) {
  return Item::logical(firstCharIs(a, [](unsigned char c) -> bool { return c >= '0' && c <= '9'; }));
}
Item isupper(Args a) {
  return Item::logical(firstCharIs(a, [](unsigned char c) -> bool { return c >= 'A' && c <= 'Z'; }));
}
Item islower(Args a) {
  return Item::logical(firstCharIs(a, [](unsigned char c) -> bool { return c >= 'a' && c <= 'z'; }));
}

// STRTRAN(text, search[, replace[, first[, count]]]): replaces occurrences `first` onwards
// (from 1), at most `count` of them.
Item strtran(Args a) {
  if (!arg(a, 0).isText() || !arg(a, 1).isText() || (given(a, 2) && !arg(a, 2).isText()))
    return raiseArgError(kSubStrtran, "STRTRAN", a);
  std::string_view s = arg(a, 0).str(), find = arg(a, 1).str(), repl = arg(a, 2).str();
  // An empty search string returns the original item unchanged, which avoids an endless loop of
  // empty matches.
  if (find.empty()) return arg(a, 0);
  // first is at least 1. The default limit, s.size() + 1, exceeds any possible hit count, so it
  // never caps; an explicit count of 0 replaces nothing.
  size_t first = given(a, 3) ? std::max<size_t>(1, countArg(arg(a, 3), s.size() + 1)) : 1;
  size_t limit = given(a, 4) ? countArg(arg(a, 4), s.size() + 1) : s.size() + 1;
  std::string out;
  size_t pos = 0, seen = 0, done = 0;
  // For STRTRAN("a-b-c-d", "-", "+", 2, 1): hit 1 is kept as "-", hit 2 is replaced, and done
  // reaches the limit. The remainder is then copied, giving "a-b+c-d".
  for (size_t hit; done < limit && (hit = s.find(find, pos)) != std::string_view::npos;) {
    ++seen;
    out.append(s.substr(pos, hit - pos));
    if (seen >= first) {
      out.append(repl);
      ++done;
    } else {
      out.append(find);
    }
    pos = hit + find.size();
    // Checked on every hit, so an oversized result is refused before the whole text is built.
    if (out.size() > kMaxStringLength) return overflow("STRTRAN", a);
  }
  out.append(s.substr(pos));
  if (out.size() > kMaxStringLength) return overflow("STRTRAN", a);
  return Item::text(out);
}

// STUFF(text, start, delete, insert): removes `delete` bytes at `start` (from 1) and inserts.
Item stuff(Args a) {
  if (!arg(a, 0).isText() || !arg(a, 1).isNumeric() || !arg(a, 2).isNumeric() ||
      !arg(a, 3).isText())
    return raiseArgError(kSubStuff, "STUFF", a);
  std::string_view s = arg(a, 0).str();
  // start is clamped to size + 1, and 0 acts as 1, so from never passes the end. del is clamped to
  // the bytes after from. STUFF("abcdef", 3, 2, "XY") gives "ab" + "XY" + "ef".
  size_t start = countArg(arg(a, 1), s.size() + 1);
  size_t from = start == 0 ? 0 : start - 1;
  size_t del = countArg(arg(a, 2), s.size() - from);
  std::string out(s.substr(0, from));
  out.append(arg(a, 3).str()).append(s.substr(from + del));
  // Only the inserted text can make the result longer than the input, so length is checked once
  // after building.
  if (out.size() > kMaxStringLength) return overflow("STUFF", a);
  return Item::text(out);
}

}  // namespace fn

}  // namespace host::expr::detail
