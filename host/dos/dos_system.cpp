// The BIOS tick counter, the environment, the command line and tones.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/item/ascii.h"

namespace host::dos {
namespace {

constexpr int64_t kTimerInputHz = 1193180;  // the timer chip's input clock
constexpr int64_t kTimerDivisor = 65536;    // the BIOS programs the full 16-bit count
constexpr int64_t kMicrosPerSecond = 1000000;
constexpr char kBell = '\a';

TickSource gTickSource = nullptr;
std::vector<std::string> gArgs;  // [0] = program path
bool gQuiet = false;
ToneSink gToneSink = nullptr;

int64_t microsSinceLocalMidnight() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  int64_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return seconds * kMicrosPerSecond + now.tv_nsec / 1000;
}


}  // namespace

uint32_t ticks() {
  if (gTickSource) return gTickSource();
  int64_t t = microsSinceLocalMidnight() * kTimerInputHz / (kTimerDivisor * kMicrosPerSecond);
  // A leap second (tm_sec 60) must not run past the last tick of the day.
  return t >= kTicksPerDay ? kTicksPerDay - 1 : static_cast<uint32_t>(t);
}

void setTickSource(TickSource source) { gTickSource = source; }

std::string getenv(std::string_view name) {
  std::string key(name);
  if (const char* v = std::getenv(key.c_str())) return v;
  // DOS keeps variable names in upper case.
  host::upperInPlace(key);
  const char* v = std::getenv(key.c_str());
  return v ? v : "";
}

void setCommandLine(int argc, char** argv) {
  gArgs.clear();
  for (int i = 0; i < argc && argv && argv[i]; ++i) gArgs.emplace_back(argv[i]);
}

int argCount() { return gArgs.empty() ? 0 : static_cast<int>(gArgs.size()) - 1; }

std::string arg(int n) {
  return n >= 0 && n < static_cast<int>(gArgs.size()) ? gArgs[n] : std::string();
}

void tone(double frequency, double durationTicks) {
  if (gToneSink) {
    gToneSink(frequency, durationTicks);
    return;
  }
  // A terminal cannot play a pitch; one bell per tone is the closest it comes.
  if (gQuiet || !::isatty(STDOUT_FILENO)) return;
  [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, &kBell, 1);
}

void setQuiet(bool quiet) { gQuiet = quiet; }

void setToneSink(ToneSink sink) { gToneSink = sink; }

}  // namespace host::dos
