// The class `db`, whose class object is the one session object of the program: all of its
// variables (db_layout.h) and messages are class-side; the instance side has only `init`, and
// no instance is ever made.  The class function DB builds the class on its first call.
//
// The session's messages are implemented by several modules of session/ (configuration,
// registries, error reporting, log on, the log, transactions ...).  Each registers its messages
// here at static initialisation with TW_DB_MESSAGE; the class is built from all registrations
// on the first call of DB.  This file owns the class and the registration only, not what any
// message does.
#pragma once

#include <string_view>

#include "host/classkit/classkit.h"
#include "host/item/frame.h"
#include "host/item/item.h"

namespace tw::session {

using host::classkit::Access;

// The class function DB: the session object (the class object of `db`), building the class on
// the first call.  The same object on every call; valid for the whole run.  Also callable from
// the host as the native "DB".
host::Item db();
// The class handle of `db` (builds the class when needed).
host::classkit::ClassHandle dbClass();

// How a registration ranks against another one of the same message: a Final registration
// replaces a Provisional one (a stand-in that a later module supersedes); two Final ones of one
// message are a programming error (the class refuses to build).
enum class Standing { Provisional, Final };

// Registers a class-side message of `db`.  REQUIRES: called before the class is built (at
// static initialisation, through TW_DB_MESSAGE); a later call throws std::logic_error.
void registerMessage(std::string_view name, host::NativeFn fn, Access access,
                     Standing standing = Standing::Final);

struct MessageRegistrar {
  MessageRegistrar(std::string_view name, host::NativeFn fn, Access access,
                   Standing standing = Standing::Final) {
    registerMessage(name, fn, access, standing);
  }
};

}  // namespace tw::session

#define TW_DB_CAT2(a, b) a##b
#define TW_DB_CAT(a, b) TW_DB_CAT2(a, b)
// TW_DB_MESSAGE("addTable", addTable, Access::Exported);
#define TW_DB_MESSAGE(name, fn, access) \
  static const ::tw::session::MessageRegistrar TW_DB_CAT(twDbMessage_, __LINE__)(name, fn, access)
// A stand-in that a module registering the same message with TW_DB_MESSAGE replaces.
#define TW_DB_PROVISIONAL_MESSAGE(name, fn, access)                                    \
  static const ::tw::session::MessageRegistrar TW_DB_CAT(twDbMessage_, __LINE__)( \
      name, fn, access, ::tw::session::Standing::Provisional)
