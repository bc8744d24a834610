// The demonstration's handler of run-time errors.  ERRORSYS installs it as the host's error
// block at start; once the database is defined the library's interceptor stands in front of it
// and hands it every error it does not resolve itself, the library's own (subsystem "Tarnwick")
// among them.  The handler answers a division by zero with 0 and a refused shared open or
// append lock with the network-error flag, rebuilds an index whose file does not match its
// definition, turns the failed delete trigger of the protected customer into its own box, and
// shows every other error in a message box with the choices the error allows; each error it
// shows is appended with the routine stack to "errorlog.txt" in the current directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/item/item.h"

namespace demo {

inline constexpr std::string_view kErrorLogFile = "errorlog.txt";
inline constexpr std::string_view kQuitButton = "  Quit  ";
inline constexpr std::string_view kRetryButton = " Retry ";
inline constexpr std::string_view kDefaultButton = " Default ";

// ERRORSYS: makes ERRORHANDL the host's error block (a block of one parameter, the error).
void errorSys();
// ERRORHANDL (error): true asks the host to retry the operation, false to take the default, the
// number 0 replaces the result of a failed division.  Ends the program (exit code 1) when the
// user chooses "  Quit  " or leaves the box with Esc, and when an error arrives while the
// handler is busy with another.
host::Item errorHandl(const host::Item& error);
// ERRORMESSA (error): the message text.
std::string errorMessa(const host::Item& error);
// ERROPTIONS (error): the buttons the error allows: "  Quit  " unless it can default, " Retry "
// when it can retry, " Default " when it can default.
std::vector<std::string> errOptions(const host::Item& error);

// Clears the flag that marks the handler busy (for tests that end a handler by an exception).
void resetErrorHandler();

}  // namespace demo
