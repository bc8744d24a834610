// Test helper: runs code under an error block that records the host error it gets and BREAKs,
// as an application's handler that gives up would.
#pragma once

#include <functional>

#include "host/error/error.h"
#include "host/item/item.h"

namespace testing_support {

struct CaughtError {
  bool raised = false;
  host::error::ErrorSpec spec;  // the error object's values when the block got it
};

inline CaughtError catchError(const std::function<void()>& body) {
  CaughtError caught;
  host::Item previous = host::error::setErrorBlock(host::Item::block([&caught](host::Args a) {
    caught.raised = true;
    caught.spec = host::error::readError(a.empty() ? host::Item() : a[0]);
    host::error::breakWith();
    return host::Item();
  }));
  host::error::protect(body);
  host::error::setErrorBlock(previous);
  return caught;
}

}  // namespace testing_support
