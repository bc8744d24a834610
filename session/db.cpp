// The typed facade of the session object.
#include "session/db.h"

#include "host/classkit/classkit.h"
#include "session/db_class.h"

namespace tw {

using host::Item;

// The session object is fetched once; every later send goes to this stored Item.
Db::Db() : session_(session::db()) {}

Item Db::send(std::string_view message) { return host::classkit::send(session_, message); }

template <class... A>
Item Db::sendWith(std::string_view message, A&&... args) {
  return host::classkit::sendWith(session_, message, std::forward<A>(args)...);
}

// A missing log path is sent as NIL, which lets the session apply its own default; the other
// arguments pass through unchanged.
Db& Db::define(std::string_view name, std::string_view dataPath,
               std::optional<std::string_view> logPath, bool testStruct,
               const Item& updateBlock, const Item& indexClass) {
  sendWith("DEFINE", Item::text(name), Item::text(dataPath),
           logPath ? Item::text(*logPath) : Item(), Item::logical(testStruct), updateBlock,
           indexClass);
  return *this;
}

// The reply is copied to a std::string, so the result does not depend on the lifetime of the reply
// Item.
std::string Db::version() { return send("VERSION").textCopy(); }

bool Db::logOn(std::string_view user, std::string_view password) {
  return sendWith("LOGON", Item::text(user), Item::text(password)).asLogical();
}

Db& Db::logOff() {
  send("LOGOFF");
  return *this;
}

Db& Db::open() {
  send("OPEN");
  return *this;
}

Db& Db::close() {
  send("CLOSE");
  return *this;
}

Db& Db::reOpen() {
  send("REOPEN");
  return *this;
}

bool Db::tx() { return send("TX").asLogical(); }

Db& Db::begin() {
  send("BEGIN");
  return *this;
}

Db& Db::save(std::string_view savepoint) {
  sendWith("SAVE", Item::text(savepoint));
  return *this;
}

bool Db::commit() { return send("COMMIT").asLogical(); }

// With no savepoint, ROLLBACK is sent with no argument at all rather than with empty text, so the
// whole transaction is undone.
Db& Db::rollback(std::string_view savepoint) {
  if (savepoint.empty()) {
    send("ROLLBACK");
  } else {
    sendWith("ROLLBACK", Item::text(savepoint));
  }
  return *this;
}

Item Db::table(std::string_view name) { return sendWith("TABLE", Item::text(name)); }

bool Db::exists(std::string_view fileName) {
  return sendWith("EXISTS", Item::text(fileName)).asLogical();
}

Item Db::error(int code, const Item& operation, const Item& fileName, const Item& args) {
  return sendWith("ERROR", Item::integer(code), operation, fileName, args);
}

Item Db::errorBlock(const Item& block) { return sendWith("ERRORBLOCK", block); }
Item Db::updateBlock(const Item& block) { return sendWith("UPDATEBLOCK", block); }
Item Db::waitBlock(const Item& block) { return sendWith("WAITBLOCK", block); }

// The session's variable is named status, so the message STATUS is what answers isOpen.
bool Db::isOpen() { return send("STATUS").asLogical(); }
Item Db::userID() { return send("USERID"); }
int Db::accessLevel() { return send("ACCESSLEVEL").asInt(); }
int Db::id() { return send("ID").asInt(); }
bool Db::inProcess() { return send("INPROCESS").asLogical(); }
// The underscore message writes the variable, while a plain send of its name would only read it.
Db& Db::setAlwaysCommit(bool on) {
  sendWith("_ALWAYSCOMMIT", Item::logical(on));
  return *this;
}
bool Db::sysRollback() { return send("SYSROLLBACK").asLogical(); }
std::string Db::path() { return send("PATH").textCopy(); }
std::string Db::logPath() { return send("LOGPATH").textCopy(); }
// The variable name itself is the message, so only the variables the session answers as read
// messages can be fetched this way.
Item Db::get(std::string_view variable) { return send(variable); }

}  // namespace tw
