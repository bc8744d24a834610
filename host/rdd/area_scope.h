// Scopes over work areas that put things back on every path out: the selected area (filter,
// key and FOR blocks are evaluated with their own area selected, as the host does), an area's
// controlling order and record, and the setting that hides deleted records.
#pragma once

#include <cstdint>

#include "host/rdd/work_area.h"
#include "host/rdd/work_areas.h"

namespace host::rdd {

class AreaScope {
 public:
  explicit AreaScope(int area) : saved_(currentArea()) {
    if (area != saved_) select(area);
  }
  ~AreaScope() {
    if (currentArea() != saved_) select(saved_);
  }
  AreaScope(const AreaScope&) = delete;
  AreaScope& operator=(const AreaScope&) = delete;

 private:
  int saved_;
};

// Remembers a work area's controlling order and record and puts both back when the scope ends.
// REQUIRES: the area stays open for the life of the scope.
class SavedPosition {
 public:
  explicit SavedPosition(WorkArea& area)
      : area_(area), order_(area.order()), recNo_(area.recNo()) {}
  ~SavedPosition() {
    area_.setOrder(order_);
    area_.goTo(recNo_);
  }
  SavedPosition(const SavedPosition&) = delete;
  SavedPosition& operator=(const SavedPosition&) = delete;

 private:
  WorkArea& area_;
  int order_;
  uint32_t recNo_;
};

// Shows deleted records for the life of a scope and restores the setting.
class DeletedShown {
 public:
  DeletedShown() : hidden_(setHideDeleted(false)) {}
  ~DeletedShown() { setHideDeleted(hidden_); }
  DeletedShown(const DeletedShown&) = delete;
  DeletedShown& operator=(const DeletedShown&) = delete;

 private:
  bool hidden_;  // the setting before the scope
};

}  // namespace host::rdd
