// Selects a work area for the life of a scope and restores the previous selection: filter,
// key and FOR blocks are evaluated with their own area selected, as the host does.
#pragma once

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

}  // namespace host::rdd
