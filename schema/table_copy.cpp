// The field map and the record copy of restructuring and packing (see table_copy.h).
#include "schema/table_copy.h"

#include <cstring>
#include <string>

#include "host/rdd/dbt_memo.h"
#include "host/rdd/field_codec.h"
#include "native/keys/control_field.h"
#include "schema/schema_util.h"
#include "schema/table.h"
#include "schema/values.h"

namespace tw::schema::copy {
namespace {

using host::Item;
using host::rdd::FieldDesc;
using host::rdd::WorkArea;

constexpr char kMemoType = 'M';

bool sameShape(const FieldDesc& a, const FieldDesc& b) {
  return a.type == b.type && a.len == b.len && a.dec == b.dec;
}

// The data fields of a file: all but a record control field in last place.
size_t dataFieldCount(const std::vector<FieldDesc>& fields) {
  return !fields.empty() && isControlField(fields.back()) ? fields.size() - 1 : fields.size();
}

// The structure row {name, type, width, decimals} that _TWCONVERT takes.
Item structureRow(const FieldDesc& f) {
  return Item::arrayOf({Item::text(f.name), Item::text(std::string(1, f.type)),
                        Item::integer(f.len), Item::integer(f.dec)});
}

// One copy: the two areas, their memo files and the buffers of the record being built.
class RecordCopier {
 public:
  RecordCopier(WorkArea& source, WorkArea& target, const FieldMap& map)
      : source_(source), target_(target), map_(map),
        blank_(target.dbf().recordLen(), ' ') {
    for (size_t i = 0; i < map_.fields.size(); ++i)
      targetRows_.push_back(structureRow(field(target_, static_cast<int>(i + 1))));
  }

  CopyResult run() {
    result_ = CopyResult{};
    record_ = blank_;
    source_.dbf().scanRecords(source_.dbf().recordCount(),
                              [this](uint32_t, const uint8_t* bytes) {
                                return bytes[0] == host::rdd::kDbfDeletedFlag || copyOne(bytes);
                              });
    return result_;
  }

 private:
  static const FieldDesc& field(WorkArea& area, int n) { return area.field(n); }

  // Builds and appends the new record for one live source record; false stops the scan.
  bool copyOne(const uint8_t* from) {
    const uint32_t recNo = result_.records + 1;
    std::memcpy(record_.data(), blank_.data(), blank_.size());
    std::string control;
    if (map_.targetControl)
      control.assign(static_cast<size_t>(field(target_, map_.targetControl).len), ' ');
    const uint8_t* sourceControl =
        map_.sourceControl ? from + field(source_, map_.sourceControl).offset : nullptr;
    const size_t sourceControlLen =
        map_.sourceControl ? static_cast<size_t>(field(source_, map_.sourceControl).len) : 0;
    for (size_t i = 0; i < map_.fields.size(); ++i) {
      const int n = static_cast<int>(i + 1);
      const FieldRule& rule = map_.fields[i];
      bool isNull = false;
      switch (rule.origin) {
        case Origin::Nothing:
          isNull = sourceControl != nullptr;
          break;
        case Origin::RecordNumber:
          store(n, Item::integer(recNo));
          break;
        case Origin::Bytes:
          if (!copyBytes(n, rule.from, from)) return false;
          break;
        case Origin::Value:
          isNull = !store(n, converted(i, rule.from, from));
          break;
      }
      if (rule.origin == Origin::Bytes || rule.origin == Origin::Value)
        isNull = isNull || (sourceControl &&
                            keys::testNullBit(std::string_view(reinterpret_cast<const char*>(
                                                                   sourceControl),
                                                               sourceControlLen),
                                              rule.from));
      if (isNull && !control.empty()) keys::setNullBit(control, n);
    }
    if (map_.targetControl)
      std::memcpy(record_.data() + field(target_, map_.targetControl).offset, control.data(),
                  control.size());
    if (!target_.dbf().writeRecord(recNo, record_.data())) return false;
    ++result_.records;
    return true;
  }

  // A field of the same shape: its bytes, or for a memo field its text written anew.
  bool copyBytes(int n, int from, const uint8_t* record) {
    const FieldDesc& t = field(target_, n);
    const FieldDesc& s = field(source_, from);
    if (t.type != kMemoType) {
      std::memcpy(record_.data() + t.offset, record + s.offset, static_cast<size_t>(t.len));
      return true;
    }
    std::string text;
    if (!readMemo(record + s.offset, &text)) return false;
    return writeMemo(t, text);
  }

  bool readMemo(const uint8_t* pointer, std::string* text) {
    const uint32_t block = host::rdd::decodeMemoBlock(pointer);
    text->clear();
    return block == 0 || !source_.memo() || source_.memo()->read(block, text);
  }

  bool writeMemo(const FieldDesc& t, const std::string& text) {
    uint32_t block = 0;
    if (!text.empty() && (!target_.memo() || !target_.memo()->write(text, &block))) return false;
    host::rdd::encodeMemoBlock(block, record_.data() + t.offset);
    return true;
  }

  // The source field's value, converted when the type letter changes.  NIL when the memo
  // could not be read (the driver raised its error).
  Item converted(size_t i, int from, const uint8_t* record) {
    const FieldDesc& s = field(source_, from);
    Item value;
    if (s.type == kMemoType) {
      std::string text;
      if (!readMemo(record + s.offset, &text)) return Item();
      value = Item::text(std::move(text));
    } else {
      value = host::rdd::decodeField(s, record + s.offset);
    }
    const FieldDesc& t = field(target_, static_cast<int>(i + 1));
    return s.type == t.type ? value : values::convertToField(value, targetRows_[i]);
  }

  // Stores a value into field n of the new record; false (and one more unfit value) when the
  // field cannot hold it.
  bool store(int n, const Item& value) {
    const FieldDesc& t = field(target_, n);
    bool held;
    if (t.type == kMemoType) {
      held = value.isText() && writeMemo(t, std::string(value.str()));
    } else {
      held = host::rdd::encodeField(t, value, record_.data() + t.offset) ==
             host::rdd::EncodeResult::Ok;
    }
    if (!held) ++result_.unfit;
    return held;
  }

  WorkArea& source_;
  WorkArea& target_;
  const FieldMap& map_;
  std::vector<uint8_t> blank_;   // a blank live record of the new file
  std::vector<uint8_t> record_;  // the record being built
  std::vector<Item> targetRows_;  // per field of the new file, its structure row
  CopyResult result_;
};

}  // namespace

bool isControlField(const FieldDesc& field) { return upper(field.name) == kControlFieldName; }

FieldMap mapFields(const std::vector<FieldDesc>& source, const std::vector<FieldDesc>& target,
                   const std::vector<bool>& numberedByRecord) {
  FieldMap map;
  const size_t n = dataFieldCount(target), m = dataFieldCount(source);
  if (m < source.size()) map.sourceControl = static_cast<int>(source.size());
  if (n < target.size()) map.targetControl = static_cast<int>(target.size());
  bool byPosition = n == m;
  for (size_t i = 0; i < n && byPosition; ++i) byPosition = sameShape(source[i], target[i]);
  map.fields.resize(n);
  for (size_t i = 0; i < n; ++i) {
    FieldRule& rule = map.fields[i];
    size_t from = byPosition ? i + 1 : 0;
    for (size_t j = 0; j < m && !from; ++j)
      if (upper(source[j].name) == upper(target[i].name)) from = j + 1;
    if (from) {
      rule.from = static_cast<int>(from);
      rule.origin = sameShape(source[from - 1], target[i]) ? Origin::Bytes : Origin::Value;
    } else if (i < numberedByRecord.size() && numberedByRecord[i]) {
      rule.origin = Origin::RecordNumber;
    }
  }
  return map;
}

FieldMap sameLayout(const std::vector<FieldDesc>& fields) {
  FieldMap map;
  for (size_t i = 0; i < fields.size(); ++i)
    map.fields.push_back(FieldRule{Origin::Bytes, static_cast<int>(i + 1)});
  return map;
}

CopyResult copyRecords(WorkArea& source, WorkArea& target, const FieldMap& map) {
  return RecordCopier(source, target, map).run();
}

}  // namespace tw::schema::copy
