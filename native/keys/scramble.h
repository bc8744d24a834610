// The scrambling of the users table's user names, passwords and access levels (TWENCRYPT) and
// the process-wide key it uses (TWSETKEY).  Scrambling is obfuscation, not protection: it is a
// byte-wise exclusive-or with a short key that anyone holding a scrambled and a plain value can
// recover; it only keeps the values from being read at a glance.  This file owns the key and
// the scramble; the users table and log-on (the session) decide what is scrambled.
#pragma once

#include <string>
#include <string_view>

namespace tw::keys {

// The built-in key, used unless the setting below or TWSETKEY replaces it.  Users tables can
// be read only by programs that use the same key.
inline constexpr std::string_view kDefaultScrambleKey = "walnut";
// Environment variable read once, at the first use of the key: when set and not empty, its
// value (normalised as TWSETKEY does) replaces the built-in key.
inline constexpr std::string_view kScrambleKeySetting = "TWKSCRAMBLE";
inline constexpr size_t kMaxScrambleKeyLength = 10;
inline constexpr unsigned char kScrambleKeyBits = 0x20;  // set in every key byte
inline constexpr unsigned char kScrambleFlip = 0x80;     // added to every scrambled byte

// The key that `raw` installs: its first 10 bytes, each with bit 5 set.  Empty for empty text.
std::string normaliseScrambleKey(std::string_view raw);
// True when every byte of the key is below 128.  A key byte with bit 7 set scrambles the 7-bit
// character (that byte xor 128) to byte 0, which ends the stored text, so that different
// passwords would store alike; such keys are refused.
bool soundScrambleKey(std::string_view key);
// The key in use now.
std::string scrambleKey();
// Replaces the key with normaliseScrambleKey(raw) and answers true; refuses empty text and a
// key that is not sound (false, key kept).
bool setScrambleKey(std::string_view raw);
// Why the setting kScrambleKeySetting was refused (its key is not sound, and the built-in key
// is used instead); "" when it was taken or is not set.
std::string scrambleKeySettingProblem();

// The scrambled text: byte i becomes (text[i] xor key[i mod keylength]) + 128, modulo 256.
// The text ends at its first NUL byte, and the result at its first byte 0.  Scrambling a
// scrambled 7-bit text with the same key gives the text back.
std::string scramble(std::string_view text);
// True when scramble(text) keeps every byte of text: text holds no NUL byte and no byte that
// the key turns into byte 0.  Only such texts may be stored: a cut one compares equal to others.
bool scramblesWhole(std::string_view text);

}  // namespace tw::keys
