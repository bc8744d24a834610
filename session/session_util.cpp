// Text helpers of the session.
#include "session/session_util.h"

namespace tw::session {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string padRight(std::string_view s, size_t n) {
  std::string out(s.substr(0, n));
  out.resize(n, ' ');
  return out;
}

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
