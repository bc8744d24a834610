// Value helpers shared by the schema classes and the session: equality of values as the
// library understands it (TWCOMPARE, TWDEEPCOMP), conversion of a value to a field type when a
// table is restructured (_TWCONVERT), the empty value of a type (VOID), the all-false test of
// flag arrays (TWALLCLEAR) and the seek for a live record (DBRSEEK).  They are plain functions,
// also callable from the host by those names; they own no state but the guard against cyclic
// arrays while comparing.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/item/item.h"

namespace tw::values {

// Equality of two values: false for different kinds (VALTYPE letters; an array is not an
// object); text exactly (same length and bytes), or of its upper-case form when !caseSensitive;
// arrays and objects by deepEqual; code blocks never; numbers, dates, logicals and NIL exactly.
bool compareValues(const host::Item& a, const host::Item& b, bool caseSensitive = true);

// Whether a value counts as empty in a table without null indicators: NIL, blanks only, zero,
// false, the empty date.
bool isEmptyValue(const host::Item& v);

// Element-wise equality of two arrays (objects included): same length, and element by element
// the same kind and equal, arrays recursively, any two code blocks equal, text compared exactly.
// A pair of arrays already being compared further up counts as equal, so arrays that contain
// themselves compare without endless recursion.  False when either is not an array.
bool deepEqual(const host::Item& a, const host::Item& b);

// `value` converted to a field of a table structure row {name, type letter, width, decimals}:
// see values.cpp for the table of conversions.  NIL for a value kind or field type it does not
// know, or a description that is not an array.
host::Item convertToField(const host::Item& value, const host::Item& fieldDescription);

// The empty value of a type letter (any case): "A" a new empty array, "C" "", "N" 0, "D" the
// empty date, "B" a block that answers NIL, "L" false; NIL for any other letter.
host::Item voidValue(std::string_view typeLetter);

// True when no element of the array is a logical true (an empty array or another kind: true).
bool allClear(const host::Item& flags);

// DBRSEEK: in the current work area, with the hiding of deleted records switched off for the
// duration (restored on every path, also when the seek raises), seeks the live marker "A"
// followed by `key` in the controlling order, soft or not; answers whether it was found.
// False, without moving, when no table is open in the current area.
bool seekLive(const host::Item& key, bool soft);

// Text as the host's CTOD()/DTOS() readers understand it: "YYYYMMDD" (eight digits, what a
// date converted to text holds) or month/day/year with any separators, a two-digit year being
// 19yy.  0 (the empty date) for blanks or anything that is not a valid date.
int32_t textToDate(std::string_view text);
// VAL(): leading blanks, an optional sign, digits and at most one decimal point; stops at the
// first other byte.  An integer when the text has no decimals, else a double with as many
// decimals as it has digits after the point.
host::Item textToNumber(std::string_view text);

}  // namespace tw::values
