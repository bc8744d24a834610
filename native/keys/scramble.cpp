#include "native/keys/scramble.h"

#include "host/classkit/natives.h"
#include "host/dos/dos.h"

namespace tw::keys {

namespace {

std::string& currentKey() {
  // Read once: the setting is consulted on the first use of the key and never again.
  static std::string key = [] {
    std::string fromSetting = normaliseScrambleKey(host::dos::getenv(kScrambleKeySetting));
    return fromSetting.empty() ? std::string(kDefaultScrambleKey) : fromSetting;
  }();
  return key;
}

}  // namespace

std::string normaliseScrambleKey(std::string_view raw) {
  std::string key(raw.substr(0, kMaxScrambleKeyLength));
  for (char& c : key) c = static_cast<char>(static_cast<unsigned char>(c) | kScrambleKeyBits);
  return key;
}

std::string scrambleKey() { return currentKey(); }

bool setScrambleKey(std::string_view raw) {
  if (raw.empty()) return false;
  currentKey() = normaliseScrambleKey(raw);
  return true;
}

std::string scramble(std::string_view text) {
  const std::string& key = currentKey();
  std::string out;
  out.reserve(text.size());
  size_t j = 0;
  for (char c : text) {
    if (c == '\0') break;
    auto b = static_cast<unsigned char>(static_cast<unsigned char>(c) ^
                                        static_cast<unsigned char>(key[j]) ^ kScrambleFlip);
    if (b == 0) break;  // the result is NUL-terminated text
    out.push_back(static_cast<char>(b));
    j = j + 1 < key.size() ? j + 1 : 0;
  }
  return out;
}

namespace {

void twencrypt(host::Frame& f) { f.retText(scramble(f.text(1))); }

// TWSETKEY (key): exactly one non-empty character argument replaces the key.
void twsetkey(host::Frame& f) {
  bool ok = f.count() == 1 && f.item(1).isText() && setScrambleKey(f.text(1));
  f.retLogical(ok);
}

}  // namespace

TW_NATIVE("TWENCRYPT", twencrypt);
TW_NATIVE("TWSETKEY", twsetkey);

}  // namespace tw::keys
