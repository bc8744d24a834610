/*
 * Keeps the process-wide scramble key and applies it to text. keyState builds the key once, on
 * first use, from the environment setting or the built-in key. setScrambleKey can replace it
 * later. scramble exclusive-ors each text byte with the key, cycling through it, and with the flip
 * bit. TWENCRYPT and TWSETKEY expose scramble and setScrambleKey to programs.
 */
#include "native/keys/scramble.h"

#include "host/classkit/natives.h"
#include "host/dos/dos.h"

namespace tw::keys {

namespace {

constexpr unsigned char kMaxSoundKeyByte = 0x7F;  // key bytes are 7-bit

struct KeyState {
  std::string key;
  std::string settingProblem;  // why the setting was refused; "" when it was not
};

KeyState& keyState() {
  // Read once: the setting is consulted on the first use of the key and never again.
  static KeyState state = [] {
    KeyState st;
    std::string fromSetting = normaliseScrambleKey(host::dos::getenv(kScrambleKeySetting));
    // An unset, empty or unsound setting falls back to the built-in key, and a refused one leaves
    // its reason for scrambleKeySettingProblem.
    if (!fromSetting.empty() && !soundScrambleKey(fromSetting)) {
      st.settingProblem = std::string(kScrambleKeySetting) +
                          " holds a byte above 127, which would turn a character of a name or "
                          "password into byte 0; the built-in key is used instead";
      fromSetting.clear();
    }
    st.key = fromSetting.empty() ? std::string(kDefaultScrambleKey) : fromSetting;
    return st;
  }();
  return state;
}

std::string& currentKey() { return keyState().key; }

}  // namespace

std::string normaliseScrambleKey(std::string_view raw) {
  std::string key(raw.substr(0, kMaxScrambleKeyLength));
  // Setting bit 5 means no key byte is ever 0; for example 'A' (0x41) becomes 'a' (0x61).
  for (char& c : key) c = static_cast<char>(static_cast<unsigned char>(c) | kScrambleKeyBits);
  return key;
}

bool soundScrambleKey(std::string_view key) {
  for (char c : key)
    if (static_cast<unsigned char>(c) > kMaxSoundKeyByte) return false;
  return true;
}

std::string scrambleKey() { return currentKey(); }

bool setScrambleKey(std::string_view raw) {
  std::string key = normaliseScrambleKey(raw);
  if (key.empty() || !soundScrambleKey(key)) return false;
  currentKey() = key;
  return true;
}

std::string scrambleKeySettingProblem() { return keyState().settingProblem; }

std::string scramble(std::string_view text) {
  const std::string& key = currentKey();
  std::string out;
  out.reserve(text.size());
  // The key is never empty: the built-in key is not, and empty settings and arguments are refused,
  // so key[j] always exists.
  size_t j = 0;
  for (char c : text) {
    if (c == '\0') break;
    // With key byte 'w' (0x77), 'a' (0x61) gives 0x16, then 0x96 after the flip.
    auto b = static_cast<unsigned char>(static_cast<unsigned char>(c) ^
                                        static_cast<unsigned char>(key[j]) ^ kScrambleFlip);
    if (b == 0) break;  // the result is NUL-terminated text
    out.push_back(static_cast<char>(b));
    j = j + 1 < key.size() ? j + 1 : 0;
  }
  return out;
}

// A shorter result means scramble stopped at a NUL byte or at a byte 0.
bool scramblesWhole(std::string_view text) { return scramble(text).size() == text.size(); }

namespace {

void twencrypt(host::Frame& f) { f.retText(scramble(f.text(1))); }

// TWSETKEY (key): exactly one non-empty character argument replaces the key.
void twsetkey(host::Frame& f) {
  // setScrambleKey runs only for a single text argument, so any other call leaves the key
  // unchanged.
  bool ok = f.count() == 1 && f.item(1).isText() && setScrambleKey(f.text(1));
  f.retLogical(ok);
}

}  // namespace

TW_NATIVE("TWENCRYPT", twencrypt);
TW_NATIVE("TWSETKEY", twsetkey);

}  // namespace tw::keys
