// The edit buffer of an entry field (GET): the text a user edits, laid over a picture.  A
// picture is "@" and function letters (! upper case, A letters only, K clear on the first key,
// R template literals inserted rather than overwriting, S<n> scroll in n columns, Z blank
// when zero, B left-justified) followed by a blank and a template: 9 # digits, A letters, N
// letters and digits, X anything, ! anything upper-cased, L T/F/Y/N, Y Y/N, $ * digits of
// numbers; any other byte is a literal the cursor skips.  Without a template the value's type
// gives one: a character value one X per byte, a number 9s with a "." (from its width and
// decimals), a date "99/99/99", a logical "L".
//
// This file owns the editing rules only (which key goes where, what the buffer means as a
// value); the GET object that holds the buffer and the READ loop are get.h and getsys.h.
// Positions are 0-based here.
#pragma once

#include <string>
#include <string_view>

#include "host/item/item.h"

namespace host::screen {

struct Picture {
  std::string functions;  // the function letters, upper case ("!", "RK", "S10")
  std::string tmpl;       // the template, possibly empty
  int scrollWidth = 0;    // @S<n>: columns shown, 0 = the whole buffer

  bool has(char function) const { return functions.find(function) != std::string::npos; }
};

Picture parsePicture(std::string_view picture);

// The value type letter an entry field edits: 'C', 'N', 'D' or 'L' ('U' for anything else).
char editType(const Item& value);

class EditBuffer {
 public:
  // A buffer over `value` laid out by `picture`.
  EditBuffer(const Item& value, std::string_view picture);
  // A buffer over existing text (the GET's buffer) with the template it was made with.
  EditBuffer(char type, std::string_view picture, std::string text, std::string tmpl);

  const std::string& text() const { return text_; }
  const std::string& tmpl() const { return tmpl_; }
  char type() const { return type_; }
  size_t size() const { return text_.size(); }

  bool editable(size_t pos) const;
  // First and last editable positions; size() when there is none.
  size_t firstEditable() const;
  size_t lastEditable() const;
  // The next editable position after pos (size() when none), the previous one (npos when none).
  size_t nextEditable(size_t pos) const;
  size_t prevEditable(size_t pos) const;
  // The position of the decimal point of a number's template, npos when none.
  size_t decimalPoint() const;

  // Typing: `ch` at pos, overwriting or inserting.  Answers false when the template refuses
  // the character (nothing changes).  On success pos moves to the next editable position, or
  // to size() when there is none (the field is typed full).
  bool overStrike(size_t& pos, char ch);
  bool insert(size_t& pos, char ch);
  // Deletes the character at pos; the rest of its run of editable positions moves left.
  void deleteAt(size_t pos);
  // Blanks every editable position from pos to the end.
  void deleteToEnd(size_t pos);
  // Blanks every editable position (a number's template stays); for the first key of a field
  // that clears.
  void clearAll();
  // A number: moves the digits before the cursor to the right of the integer part and answers
  // the first decimal position (the cursor's place after "." or ",").
  size_t toDecimalPoint();

  // The value the buffer means.  `original` gives the width and decimals of a number and the
  // tail of a character value longer than the buffer.
  Item value(const Item& original) const;
  // True for a date buffer holding something that is not a valid date.
  bool badDate() const;

 private:
  bool accepts(char t, char& ch) const;
  size_t runEnd(size_t pos) const;  // first non-editable position at or after pos

  char type_;
  Picture picture_;
  std::string text_;
  std::string tmpl_;  // one template character per buffer position
};

// The text an entry field shows for a value when it does not have the focus.
std::string fieldText(const Item& value, std::string_view picture);

}  // namespace host::screen
