// Text helpers of the session and its one-second wait.
#include "session/session_util.h"

#include <chrono>
#include <thread>

#include "host/dos/dos.h"
#include "host/screen/keyboard.h"

namespace tw::session {
namespace {

// Polling step of waitOneSecond: short against a tick (about 55 ms), so the wait ends on time.
constexpr auto kWaitPoll = std::chrono::milliseconds(5);
// A second of the 18.2 Hz clock, rounded to whole ticks.
constexpr uint32_t kTicksPerSecond = 18;
constexpr auto kWallClockLimit = std::chrono::seconds(2);

}  // namespace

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

void waitOneSecond() {
  const uint32_t start = host::dos::ticks();
  // A clock that stands still (a test's fake one) must not hang the caller.
  const auto deadline = std::chrono::steady_clock::now() + kWallClockLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // The counter wraps at midnight; the difference modulo a day is the time waited.
    uint32_t now = host::dos::ticks();
    uint32_t waited = (now + host::dos::kTicksPerDay - start) % host::dos::kTicksPerDay;
    if (waited >= kTicksPerSecond) return;
    if (host::screen::nextKey() != 0) {
      host::screen::inkey();  // the key that ended the wait is taken
      return;
    }
    std::this_thread::sleep_for(kWaitPoll);
  }
}

}  // namespace tw::session
