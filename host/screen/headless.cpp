// The headless back end.
#include "host/screen/headless.h"

namespace host::screen {

void HeadlessBackend::type(std::string_view text) {
  for (char c : text) keys_.push_back(static_cast<unsigned char>(c));
}

void HeadlessBackend::present(const Grid&, const CursorState& cursor, bool blink) {
  ++presents_;
  cursor_ = cursor;
  blink_ = blink;
}

int HeadlessBackend::readKey(double seconds) {
  // Only a wait without a timeout on an empty script runs the idle hook; keys the hook pushes are
  // then taken by the check below.
  if (keys_.empty() && seconds < 0 && idle_) idle_(*this);
  if (!keys_.empty()) {
    int k = keys_.front();
    keys_.pop_front();
    return k;
  }
  // A timed wait that finds no key adds its seconds to the virtual clock and answers 0 at once.
  if (seconds < 0) throw KeyScriptExhausted();
  seconds_ += seconds;
  return 0;
}

}  // namespace host::screen
