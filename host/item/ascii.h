// The host's text forms of byte strings: UPPER() and LOWER() (only the ASCII letters change
// case: texts are CP437 bytes and no locale applies), TRIM(), LTRIM() and ALLTRIM() (blanks
// only), PADR(), and the comparison without regard to case that names of classes, messages,
// functions, aliases and environment variables use.  Every part of the host and the library
// that changes or ignores case does it here, so that they all agree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

inline constexpr char kBlank = ' ';

inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// A letter A-Z or a-z (ISALPHA()); no other byte is a letter, whatever the locale.
inline bool isAsciiLetter(char c) { return upperAscii(c) >= 'A' && upperAscii(c) <= 'Z'; }

// Upper-cases bytes in place (the key builder's buffers).
inline void upperInPlace(char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) bytes[i] = upperAscii(bytes[i]);
}
inline void upperInPlace(std::string& s) { upperInPlace(s.data(), s.size()); }

inline std::string upper(std::string_view s) {
  std::string out(s);
  upperInPlace(out);
  return out;
}
inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// Blanks removed at the end (TRIM()), at the start (LTRIM()), at both ends (ALLTRIM()).
inline std::string_view trimRight(std::string_view s) {
  while (!s.empty() && s.back() == kBlank) s.remove_suffix(1);
  return s;
}
inline std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && s.front() == kBlank) s.remove_prefix(1);
  return s;
}
inline std::string trim(std::string_view s) { return std::string(trimLeft(trimRight(s))); }
// ALLTRIM() and UPPER(): the form in which names are stored and compared.
inline std::string trimUpper(std::string_view s) { return upper(trimLeft(trimRight(s))); }

// The text cut or padded with blanks to n bytes (PADR()).
inline std::string padRight(std::string_view s, size_t n) {
  std::string out(s.substr(0, n));
  out.resize(n, kBlank);
  return out;
}

// The text centred in n bytes with blanks, the odd blank on the right, or cut on the right
// when longer (PADC()).
inline std::string padCentre(std::string_view s, size_t n) {
  if (s.size() >= n) return std::string(s.substr(0, n));
  size_t before = (n - s.size()) / 2;
  return std::string(before, kBlank) + std::string(s) + std::string(n - s.size() - before, kBlank);
}

// True when a and b differ at most in the case of ASCII letters.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

}  // namespace host
