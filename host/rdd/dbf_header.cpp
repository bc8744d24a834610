/*
 * Decodes a table file's header bytes into a DbfHeader and checks them in order: the version's low
 * bits, the header length against a one-field minimum and the given size, the 32-byte descriptors
 * up to the end byte or the header length, then the fields through DbfFile::checkFields and their
 * total width against the stored record length. The first failing check writes *why and returns
 * false.
 */
#include "host/rdd/dbf_header.h"

#include <cstdio>

#include "host/dos/little_endian.h"
#include "host/item/ascii.h"

namespace host::rdd {

namespace {

constexpr uint8_t kVersionFormatBits = 0x07;  // the low bits name the format; 3 = dBASE III
// 32 + 32 + 1 = 65 bytes: the fixed part, one descriptor and the end byte.
constexpr uint32_t kMinHeaderLen = kDbfHeaderSize + kDbfFieldDescSize + 1;  // one field + end

std::string hexByte(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// One field descriptor as stored (type letter and sizes decoded, nothing checked yet).
FieldDesc readDescriptor(const uint8_t* d) {
  FieldDesc f;
  // Stops at a zero byte or after 11 bytes (i runs up to kMaxFieldNameLen inclusive); checkFields
  // judges the name's length.
  for (int i = 0; i <= kMaxFieldNameLen && d[i]; ++i)
    f.name.push_back(host::upperAscii(static_cast<char>(d[i])));
  f.type = host::upperAscii(static_cast<char>(d[kFieldOffType]));
  if (f.type == 'F') f.type = 'N';  // float fields read as numbers
  f.len = d[kFieldOffLen];
  f.dec = d[kFieldOffDec];
  if (f.type == 'C') {
    // A length byte of 44 with a decimals byte of 1 gives 44 + 256 = 300 bytes.
    f.len += 256 * f.dec;  // long character fields keep the high byte in the decimals
    f.dec = 0;
  }
  return f;
}

}  // namespace

bool parseDbfHeader(const uint8_t* bytes, size_t size, DbfHeader* out, std::string* why) {
  *out = DbfHeader{};
  if (size < kDbfHeaderSize) {
    *why = "file of " + std::to_string(size) + " bytes is shorter than a table header";
    return false;
  }
  out->version = bytes[0];
  // 0x83 & 0x07 = 3 passes like 0x03 does.
  if ((out->version & kVersionFormatBits) != kDbfVersionPlain) {
    *why = "version byte " + hexByte(out->version) + " is not a DBF table's";
    return false;
  }
  out->count = dos::rd32(bytes + kDbfOffCount);
  out->headerLen = dos::rd16(bytes + kDbfOffHeaderLen);
  out->recordLen = dos::rd16(bytes + kDbfOffRecordLen);
  if (out->headerLen < kMinHeaderLen) {
    *why = "header length " + std::to_string(out->headerLen) + " too small for one field";
    return false;
  }
  if (out->headerLen > size) {
    *why = "header length " + std::to_string(out->headerLen) + " beyond the end of the file";
    return false;
  }
  for (uint32_t at = kDbfHeaderSize; at < out->headerLen; at += kDbfFieldDescSize) {
    if (bytes[at] == kDbfHeaderEnd) {
      out->endMark = true;
      break;
    }
    // A tail shorter than one descriptor is ignored without error; endMark stays false.
    if (at + kDbfFieldDescSize > out->headerLen) break;
    if (out->fields.size() == static_cast<size_t>(kMaxFields)) {
      *why = "more than " + std::to_string(kMaxFields) + " field descriptors";
      return false;
    }
    out->fields.push_back(readDescriptor(bytes + at));
  }
  if (out->fields.empty()) {
    *why = "no field descriptors";
    return false;
  }
  if (!DbfFile::checkFields(out->fields, why)) return false;
  const FieldDesc& last = out->fields.back();
  // The last field's end, as checkFields lays out the offsets, must equal the stored record
  // length.
  uint32_t width = last.offset + static_cast<uint32_t>(last.len);
  if (width != out->recordLen) {
    *why = "record length " + std::to_string(out->recordLen) + " but the fields take " +
           std::to_string(width) + " bytes";
    return false;
  }
  return true;
}

}  // namespace host::rdd
