// Messages `firePreTrigs` and `firePostTrigs`.
#include "session/triggers.h"

#include "native/context/layouts.h"
#include "session/error_table.h"
#include "session/session_util.h"

namespace tw::session {
namespace {

// The trigger flag that makes a trigger apply to a kind of write; 0 for an unknown kind.
int flagFor(int kind) {
  switch (static_cast<WriteKind>(kind)) {
    case WriteKind::insert: return trg::onInsert;
    case WriteKind::update: return trg::onUpdate;
    case WriteKind::remove: return trg::onDelete;
  }
  return 0;
}

}  // namespace

bool fireTriggers(const Item& context, int kind, bool post) {
  if (svLogical(dbv::inRollback)) return true;
  const int flag = flagFor(kind);
  Item table = access::var(context, ctx::oTable);
  Item triggers = access::var(table, post ? tbl::aPostTrigs : tbl::aPreTrigs);
  for (size_t i = 1; i <= triggers.length(); ++i) {
    Item trigger = triggers.get(i);
    if (flag == 0 || !access::varLogical(trigger, flag)) continue;
    Item answer = host::classkit::sendWith(trigger, "FIRE", context);
    if (answer.isLogical() && answer.asLogical()) continue;
    const int code = !answer.isLogical() ? err::kTriggerNotLogical
                     : post              ? err::kPostTriggerFailed
                                         : err::kPreTriggerFailed;
    reportError(code, access::var(table, tbl::filename), Item(), Item::arrayOf({trigger}));
    return false;
  }
  return true;
}

namespace {

// firePreTrigs (context, kind of write) / firePostTrigs (context, kind of write)
void firePreTrigs(host::Frame& f) { f.retLogical(fireTriggers(f.item(1), f.i32(2), false)); }
void firePostTrigs(host::Frame& f) { f.retLogical(fireTriggers(f.item(1), f.i32(2), true)); }

}  // namespace

TW_DB_MESSAGE("firePreTrigs", firePreTrigs, Access::Exported);
TW_DB_MESSAGE("firePostTrigs", firePostTrigs, Access::Hidden);

}  // namespace tw::session
