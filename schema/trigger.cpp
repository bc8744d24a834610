// The class `trigger`: construction with its default name and registration, firing, enabling.
#include "schema/trigger.h"

#include <string>

#include "host/classkit/natives.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "schema/schema_util.h"

namespace tw::schema {
namespace {

using host::Frame;
using host::Item;
using host::classkit::Access;
using host::classkit::ClassBuilder;
using host::classkit::ClassHandle;
using host::classkit::sendWith;

constexpr std::string_view kPreStem = "PRE";    // unnamed pre-triggers: PRE1, PRE2 ...
constexpr std::string_view kPostStem = "POST";  // unnamed post-triggers: POST1 ...

Item flagOrTrue(const Item& v) { return Item::logical(v.isLogical() ? v.asLogical() : true); }

// The name of an unnamed trigger: the stem and the number of triggers of its kind plus 1; ""
// for one registered nowhere.
std::string defaultName(const Item& table, int when) {
  if (when == 0) return {};
  Item list = access::var(table, when < 0 ? tbl::aPreTrigs : tbl::aPostTrigs);
  return std::string(when < 0 ? kPreStem : kPostStem) + std::to_string(list.length() + 1);
}

// init (name, table, block, when, on insert, on update, on delete): the flags default to true;
// a block that is no block becomes one that answers true.  The trigger starts enabled and is
// handed to the table's pre- or post-trigger list by the sign of `when`.
void init(Frame& f) {
  const Item& self = f.receiver();
  f.ret(self);
  const Item& table = f.item(2);
  const int when = f.i32(4);
  std::string name = trimUpper(f.item(1));
  if (name.empty()) name = defaultName(table, when);
  Item action = f.item(3).isBlock() ? f.item(3)
                                    : Item::block([](host::Args) { return Item::logical(true); });
  access::setVar(self, trg::bAction, action);
  access::setLogical(self, trg::enabled, true);
  access::setVar(self, trg::oTable, table);
  access::setText(self, trg::name, name);
  access::setVar(self, trg::onInsert, flagOrTrue(f.item(5)));
  access::setVar(self, trg::onUpdate, flagOrTrue(f.item(6)));
  access::setVar(self, trg::onDelete, flagOrTrue(f.item(7)));
  if (!table.isObject() || when == 0) return;
  sendWith(table, when < 0 ? "ADDPRETRIGGER" : "ADDPOSTTRIGGER", self);
}

// fire (context): the action's answer with the context; true while disabled.
void fire(Frame& f) {
  const Item& self = f.receiver();
  if (!access::varLogical(self, trg::enabled)) {
    f.retLogical(true);
    return;
  }
  f.ret(access::var(self, trg::bAction).evalWith(f.item(1)));
}

void enable(Frame& f) {
  access::setLogical(f.receiver(), trg::enabled, true);
  f.ret(f.receiver());
}

void disable(Frame& f) {
  access::setLogical(f.receiver(), trg::enabled, false);
  f.ret(f.receiver());
}

void triggerClassNative(Frame& f) { f.ret(host::classkit::classObject(triggerClass())); }
TW_NATIVE("TRIGGER", triggerClassNative);

ClassHandle buildTrigger() {
  ClassBuilder b("TRIGGER", host::classkit::objectClass());
  b.var("bAction", Access::Protected)
      .var("enabled", Access::ReadOnly)
      .var("oTable", Access::ReadOnly)
      .var("name", Access::ReadOnly)
      .var("onInsert", Access::ReadOnly)
      .var("onUpdate", Access::ReadOnly)
      .var("onDelete", Access::ReadOnly)
      .var("cargo", Access::Exported);
  b.method("init", init).method("fire", fire).method("enable", enable).method("disable", disable);
  return b.build();
}

}  // namespace

ClassHandle triggerClass() {
  static const ClassHandle handle = buildTrigger();
  return handle;
}

}  // namespace tw::schema
