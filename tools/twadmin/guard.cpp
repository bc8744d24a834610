// Running driver calls so that their errors become messages (see admin.h).
#include <exception>

#include "host/error/error.h"
#include "tools/twadmin/admin.h"

namespace twadmin {

bool guarded(const std::function<void()>& body, std::string* error) {
  namespace err = host::error;
  host::Item previous = err::setErrorBlock(host::Item::block([](host::Args a) -> host::Item {
    err::breakWith(a.empty() ? host::Item() : a[0]);
  }));
  bool ok = false;
  try {
    ok = err::protect(body, [error](const host::Item& value) {
      if (error) *error = value.isArray() ? err::errorMessage(value) : "the driver gave up";
    });
  } catch (const std::exception& e) {  // an index engine error not raised through the driver
    if (error) *error = e.what();
  }
  err::setErrorBlock(previous);
  return ok;
}

}  // namespace twadmin
