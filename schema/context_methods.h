// The methods of the class `context`, one C++ function per message, implemented in
// context.cpp (life, order, scope, filter), context_positions.cpp (moves and positions) and
// context_relations.cpp (relations, record buffer, iteration), and registered in one table in
// context.cpp.  Internal to schema/: application code sends the messages (or uses the typed
// facade of context_facade.h).
#pragma once

#include "host/item/frame.h"
#include "host/item/item.h"
#include "host/rdd/work_area.h"

namespace tw::schema::contexts {

using host::Frame;
using host::Item;

// Shared steps.
// makeCurrent (forced or not) and the context's work area; nullptr when its table has none
// (closed and not reopened, or destroyed).
host::rdd::WorkArea* currentArea(const Item& self, bool force = false);
// The values of the index's key columns read from the work area's current record, each from
// its column's own field; an expression index gives an empty array.
Item keyDiskValues(host::rdd::WorkArea& area, const Item& index);
// Removes the context from its parent's children (its oParent stays).
void leaveParent(const Item& self);
// Sends a message with no arguments to the context (so that subclasses may answer it).
Item sendSelf(const Item& self, std::string_view message);

// context.cpp
void init(Frame& f);
void destroy(Frame& f);
void setIndex(Frame& f);
void natural(Frame& f);
void setScope(Frame& f);
void setDistinct(Frame& f);
void setFilter(Frame& f);
void setDirtyRead(Frame& f);
void makeFiltBlock(Frame& f);

// context_positions.cpp
void refresh(Frame& f);
void moveTo(Frame& f);
void movePhysical(Frame& f);
void sysConMovePhysical(Frame& f);
void dskip(Frame& f);
void atTop(Frame& f);
void atBot(Frame& f);
void pos(Frame& f);
void position(Frame& f);
void numrecs(Frame& f);

// context_relations.cpp
void childOf(Frame& f);
void setRelation(Frame& f);
void synch(Frame& f);
void invalidate(Frame& f);
void loadRelated(Frame& f);
void loadRec(Frame& f);
void load(Frame& f);
void fldget(Frame& f);
void fldput(Frame& f);
void fldblock(Frame& f);
void fldarray(Frame& f);
void keyColArray(Frame& f);
void keyDiskArray(Frame& f);
void eval(Frame& f);

}  // namespace tw::schema::contexts
