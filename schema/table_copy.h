// Copying the live records of one table file into another: the field map that says where each
// field of the new file takes its value from (the field of the same position when both files
// have the same layout, else the field of the same name), the conversion of a value whose type
// changed (_TWCONVERT), the null indicators of the record control field carried over, and the
// memo texts written afresh into the new memo file.  Restructuring copies through a field map;
// packing copies whole records.
//
// It works on two open work areas at the level of record bytes, in one pass over the source in
// large reads, so that a table of a million rows copies in seconds.  Which file to copy into
// and how it replaces the old one are the table class's and table_swap.h's.
#pragma once

#include <cstdint>
#include <vector>

#include "host/rdd/dbf_file.h"
#include "host/rdd/work_area.h"

namespace tw::schema::copy {

// Where one field of the new file takes its value from.
enum class Origin {
  Nothing,       // no field of the old file: blank (null in a table with a control field)
  Bytes,         // a field of the same type, width and decimals: copied as it stands
  Value,         // a field of another type, width or decimals: read, converted, stored
  RecordNumber,  // an autoincrement column numbered over the whole table: the new record number
};

struct FieldRule {
  Origin origin = Origin::Nothing;
  int from = 0;  // the old file's field number (from 1) for Bytes and Value
};

struct FieldMap {
  std::vector<FieldRule> fields;  // one per field of the new file, control field excluded
  int sourceControl = 0;  // the old file's record control field (field number), 0 when none
  int targetControl = 0;  // the new file's, 0 when none: then no control value is built
};

// True when a field is a record control field (named "___TWK" in any case).
bool isControlField(const host::rdd::FieldDesc& field);

// The field map of a restructuring.  A record control field counts only as the last field.
// `numberedByRecord[i]` says that data field i + 1 of the new file is an autoincrement column
// without an incBy column (it gets the record number when the old file lacks it).
FieldMap mapFields(const std::vector<host::rdd::FieldDesc>& source,
                   const std::vector<host::rdd::FieldDesc>& target,
                   const std::vector<bool>& numberedByRecord);

// The map of a pack: every field of the new file, the control field included, from the field
// of the same position, unchanged.  REQUIRES: both files have the same layout.
FieldMap sameLayout(const std::vector<host::rdd::FieldDesc>& fields);

struct CopyResult {
  uint32_t records = 0;  // live records copied
  uint32_t unfit = 0;    // values the new field could not hold (stored blank or as "*", null)
};

// Appends to `target` every live record of `source` in record-number order, field by field as
// `map` says.  A value that cannot be held (a number too wide, a kind the type cannot take)
// never stops the copy: the field is left blank (a number too wide is filled with "*", as the
// driver stores it) and, with a control field, marked null.  The driver's read and write errors
// are raised through the host's error block as usual.  REQUIRES: both areas open exclusively,
// `target` empty.
CopyResult copyRecords(host::rdd::WorkArea& source, host::rdd::WorkArea& target,
                       const FieldMap& map);

}  // namespace tw::schema::copy
