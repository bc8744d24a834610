// The table file's header read from its bytes: the fixed 32 bytes and the field descriptors,
// checked exactly as the driver needs them before it uses a table.  The driver opens every
// table through it (dbf_file.h), and twadmin check uses it to say why a table does not open,
// so the two never disagree on what a sound header is.  It reads bytes only: whether the
// records the header counts are in the file is the caller's question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/rdd/dbf_file.h"

namespace host::rdd {

struct DbfHeader {
  uint8_t version = 0;       // byte 0
  uint32_t count = 0;        // records the header counts
  uint32_t headerLen = 0;    // offset of record 1
  uint32_t recordLen = 0;    // bytes per record, deletion flag included
  bool endMark = false;      // the descriptors end with kDbfHeaderEnd inside the header
  std::vector<FieldDesc> fields;  // names and types upper case, offsets filled in
};

// Reads the header from the first `size` bytes of a table file.  True when the driver can use
// it; false with *why saying in plain words what is wrong (a file shorter than its header, a
// version byte of another format, a header length that fits no field, a field whose name,
// type, length or decimals the driver refuses, a record length that is not the fields' sum).
// A missing end mark is allowed (endMark false): other writers may leave it out.
// REQUIRES: `bytes` holds at least min(size, the header length) readable bytes.
bool parseDbfHeader(const uint8_t* bytes, size_t size, DbfHeader* out, std::string* why);

}  // namespace host::rdd
