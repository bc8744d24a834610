// libFuzzer entry for the expression compiler: any bytes handed to TYPE() must compile or be
// refused, and evaluate or fail, without crashing, hanging or leaking.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/expr/expr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::expr::typeOf(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
