// A data environment with two work areas and one record each, standing in for the database
// driver in the expression tests.  It counts field lookups so tests can see the cache work.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/expr/expr.h"
#include "host/item/dates.h"
#include "host/item/item.h"

namespace exprtest {

// One field of the current record: the name fieldIndex matches and the value fieldGet returns.
struct FakeField {
  std::string name;
  host::Item value;
};

// A work area: its alias, its fields in table order, a deleted flag and the current record number.
struct FakeArea {
  std::string alias;
  std::vector<FakeField> fields;
  bool deleted = false;
  int32_t recno = 0;
};

class FakeEnvironment final : public host::expr::DataEnvironment {
 public:
  // Area 1 is CUST at record 42 and area 2 is INV at record 3; both have an LNAME field, so
  // alias-qualified names pick between them. The constructor installs this object and keeps the
  // environment it replaces.
  FakeEnvironment() {
    areas_[1] = FakeArea{"CUST",
                         {{"LNAME", host::Item::text("Smith     ")},
                          {"CITY", host::Item::text("Boston    ")},
                          {"STATE", host::Item::text("MA")},
                          {"DATE", host::Item::date(host::julianFromYmd(2024, 3, 5))},
                          {"PRICE", host::Item::number(12.5, 10, 2)},
                          {"QTY", host::Item::integer(3, 5)},
                          {"ACTIVE", host::Item::logical(true)}},
                         false,
                         42};
    areas_[2] = FakeArea{"INV",
                         {{"INVNO", host::Item::integer(7001, 6)},
                          {"LNAME", host::Item::text("Jones     ")}},
                         false,
                         3};
    previous_ = host::expr::setDataEnvironment(this);
  }
  // Puts the earlier environment back, so nested instances must be destroyed in the reverse order
  // of creation.
  ~FakeEnvironment() override { host::expr::setDataEnvironment(previous_); }
  // A copy would put the same earlier environment back a second time.
  FakeEnvironment(const FakeEnvironment&) = delete;
  FakeEnvironment& operator=(const FakeEnvironment&) = delete;

  // ---- test controls ------------------------------------------------------------------
  FakeArea& area(int n) { return areas_[n]; }
  // Changes the area that currentArea reports; it starts at 1.
  void select(int n) { current_ = n; }
  // Changing a value does not bump the version; only a layout change does. A field name that
  // matches nothing is ignored.
  void set(int area, const std::string& field, host::Item v) {
    for (FakeField& f : areas_[area].fields)
      if (f.name == field) f.value = std::move(v);
  }
  // Reorders the fields of an area as a table reopened with another structure would.
  void reverseFields(int area) {
    std::vector<FakeField>& f = areas_[area].fields;
    std::vector<FakeField> r(f.rbegin(), f.rend());
    f = std::move(r);
    // The new version tells a caller that caches field numbers that the numbers it holds may now
    // name other fields.
    ++version_;
  }
  // Tests read this to see whether field lookups are cached.
  int lookups = 0;  // fieldIndex() calls

  // ---- DataEnvironment ----------------------------------------------------------------
  int currentArea() override { return current_; }
  // The alias must match exactly, case included; 0 means no area has it.
  int areaOf(std::string_view alias) override {
    for (auto& [n, a] : areas_)
      if (a.alias == alias) return n;
    return 0;
  }
  // Field numbers start at 1; 0 means the area or the name was not found. Every call counts as a
  // lookup.
  int fieldIndex(int area, std::string_view name) override {
    ++lookups;
    auto it = areas_.find(area);
    if (it == areas_.end()) return 0;
    for (size_t i = 0; i < it->second.fields.size(); ++i)
      if (it->second.fields[i].name == name) return static_cast<int>(i) + 1;
    return 0;
  }
  host::Item fieldGet(int area, int field) override {
    // at throws std::out_of_range for an unknown area or field number.
    return areas_.at(area).fields.at(static_cast<size_t>(field) - 1).value;
  }
  // count is checked first, so asking about a missing area does not add it to the map.
  bool deleted(int area) override { return areas_.count(area) && areas_[area].deleted; }
  int32_t recno(int area) override { return areas_.count(area) ? areas_[area].recno : 0; }
  uint64_t layoutVersion() override { return version_; }

 private:
  std::map<int, FakeArea> areas_;
  int current_ = 1;
  // Starts at 1, and only reverseFields raises it.
  uint64_t version_ = 1;
  host::expr::DataEnvironment* previous_;
};

}  // namespace exprtest
