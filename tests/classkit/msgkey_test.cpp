// Message keys: the host's name comparison (any case, ten significant characters) built from
// word loads, checked against a plain per-character model for every length.
#include "host/classkit/msgkey.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::classkit::MsgKey;

std::string modelUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

TEST(MsgKey, EveryLengthMatchesItsUpperCaseAndTenCharacters) {
  const std::string lower = "abcdefghijklmnop";
  for (size_t n = 0; n <= lower.size(); ++n) {
    std::string name = lower.substr(0, n);
    std::string mixed = name;
    for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(mixed[i] - 32);
    EXPECT_EQ(MsgKey::plain(name), MsgKey::plain(modelUpper(name))) << n;
    EXPECT_EQ(MsgKey::plain(mixed), MsgKey::plain(name)) << n;
    // Every significant character counts: a name one character shorter differs.
    if (n >= 1 && n <= 10)
      EXPECT_NE(MsgKey::plain(name), MsgKey::plain(name.substr(0, n - 1))) << n;
    // Characters past the tenth do not.
    if (n > 10) EXPECT_EQ(MsgKey::plain(name), MsgKey::plain(lower.substr(0, 10))) << n;
  }
}

TEST(MsgKey, EachPositionIsCompared) {
  const std::string base = "ABCDEFGHIJ";
  for (size_t i = 0; i < base.size(); ++i) {
    std::string other = base;
    other[i] = 'Z';
    EXPECT_NE(MsgKey::plain(base), MsgKey::plain(other)) << i;
    EXPECT_NE(MsgKey::plain(base).hash(), 0u);
  }
}

TEST(MsgKey, OnlyAsciiLettersChangeCase) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"`", "@", false},          // just below 'a' / just below 'A'
      {"{", "[", false},          // just above 'z' / just above 'Z'
      {"\xE1", "\xC1", false},    // high bytes are not letters to the host's symbol table
      {"a_1", "A_1", true},
      {"x\xFFy", "X\xFFY", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MsgKey::plain(c.a) == MsgKey::plain(c.b), c.same) << c.a << " " << c.b;
}

TEST(MsgKey, LeadingUnderscoreMakesAnAssignment) {
  EXPECT_EQ(MsgKey::message("_value"), MsgKey::plain("VALUE").asAssignment());
  EXPECT_TRUE(MsgKey::message("_value").isAssignment());
  EXPECT_NE(MsgKey::message("_value"), MsgKey::message("value"));
  // The assigned name has ten significant characters of its own.
  EXPECT_EQ(MsgKey::message("_positionalXYZ"), MsgKey::message("_POSITIONAL"));
  EXPECT_NE(MsgKey::message("_positionalXYZ"), MsgKey::message("_POSITIONA"));
  // A native's host name keeps its underscore as a character.
  EXPECT_FALSE(MsgKey::plain("_TWCON005").isAssignment());
  EXPECT_NE(MsgKey::plain("_TWCON005"), MsgKey::plain("TWCON005"));
}

}  // namespace
