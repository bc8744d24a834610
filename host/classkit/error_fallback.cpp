// TEMPORARY: a weak stand-in for the host's error raising until host/error links; the strong
// definition in host/error replaces it at link time.  To be deleted once host/error is in.
#include <stdexcept>

#include "host/error/error.h"

namespace host::error {

[[gnu::weak]] Item raise(const ErrorSpec& spec) {
  throw std::runtime_error("host error " + std::to_string(spec.subCode) + " " + spec.operation);
}

}  // namespace host::error
