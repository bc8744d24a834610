// The headless back end: the screen without a terminal, for tests and scripted runs.  Keys come
// from a script the test fills; the grid is read back through screen.h; tones are recorded.
// Time is virtual: a wait for a key with a timeout returns at once when the script is empty, and
// the waited time is added to a virtual clock, so tests never sleep.
//
// When a program waits for a key without a timeout and the script is empty, the idle hook runs
// (a test can look at the screen there and add keys); without a hook, or when it adds nothing,
// the wait throws KeyScriptExhausted, so that a test never hangs.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "host/screen/backend.h"

namespace host::screen {

// Thrown out of a key wait when the script has run out.
class KeyScriptExhausted : public std::runtime_error {
 public:
  KeyScriptExhausted() : std::runtime_error("headless screen: the key script has run out") {}
};

class HeadlessBackend final : public Backend {
 public:
  struct Tone {
    double frequency;
    double ticks;
  };
  using IdleHook = std::function<void(HeadlessBackend&)>;

  HeadlessBackend() = default;

  // ---- the script ----
  void pushKey(int key) { keys_.push_back(key); }
  void pushKeys(const std::vector<int>& keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  // Each byte of the text is one key.
  void type(std::string_view text);
  size_t pendingKeys() const { return keys_.size(); }
  void clearKeys() { keys_.clear(); }
  void setIdleHook(IdleHook hook) { idle_ = std::move(hook); }

  // ---- what the program did ----
  const std::vector<Tone>& tones() const { return tones_; }
  void clearTones() { tones_.clear(); }
  // Seconds that key waits with a timeout have let pass.
  double virtualSeconds() const { return seconds_; }
  // How often the grid was shown, and the cursor and blink setting shown last.
  int presentCount() const { return presents_; }
  const CursorState& cursor() const { return cursor_; }
  bool blinkShown() const { return blink_; }

  // ---- Backend ----
  void present(const Grid& grid, const CursorState& cursor, bool blink) override;
  int readKey(double seconds) override;
  void tone(double frequency, double ticks) override { tones_.push_back({frequency, ticks}); }

 private:
  std::deque<int> keys_;
  IdleHook idle_;
  std::vector<Tone> tones_;
  double seconds_ = 0;
  int presents_ = 0;
  CursorState cursor_{};
  bool blink_ = true;
};

}  // namespace host::screen
