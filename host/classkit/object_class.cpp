// The root class OBJECT of the library's classes.
#include "host/classkit/classkit.h"

namespace host::classkit {

ClassHandle objectClass() {
  static const ClassHandle handle = ClassBuilder("OBJECT").build();
  return handle;
}

}  // namespace host::classkit
