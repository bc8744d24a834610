// The session's error reporting: `error` turns a library error code into the host's error
// object and hands it to the current error block; the interceptor that `define` installs in
// front of the application's handler sounds the error blip, recovers from running out of file
// handles, asks the application, and rolls the open transaction back when the error is not
// resolved; `errorBlock` exchanges the application's handler.
//
// The texts and flags of the codes are error_table.h's; rolling back is the transaction
// engine's (messages "S_ROLLBACK"), reached by name.
#pragma once

#include "host/item/item.h"

namespace tw::session {

// Subsystem, subcode, description, flags, severity and details of a library error object.
// An unknown code gets an empty description and no recovery flags.
host::Item makeLibraryError(int code, const host::Item& operation, const host::Item& fileName,
                            const host::Item& args);

// Makes the interceptor the host's error block; the block it replaces becomes the session's
// usrErrHandler.  Installing it while it is installed already changes nothing.
void installInterceptor();
// Puts usrErrHandler back into the error block when the interceptor is there.  For programs
// and tests that give up the session.
void removeInterceptor();

}  // namespace tw::session
