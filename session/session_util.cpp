// Text helpers of the session.
#include "session/session_util.h"

namespace tw::session {

std::string withBackslash(std::string_view dir) {
  std::string out(dir);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

Item numericValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0;
  int decimals = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (point) ++decimals;
    } else {
      break;
    }
  }
  for (int d = 0; d < decimals; ++d) value /= 10;
  if (negative) value = -value;
  constexpr double kExactIntegerLimit = 1e15;  // beyond it the value stays a double
  if (decimals == 0 && value < kExactIntegerLimit && value > -kExactIntegerLimit)
    return Item::integer(static_cast<int64_t>(value));
  return Item::number(value, 0, decimals);
}

}  // namespace tw::session
