// The typed facade of contexts, cells and triggers: message sends and reply conversions.
#include "schema/context_facade.h"

#include "host/classkit/classkit.h"
#include "schema/context.h"
#include "schema/trigger.h"

namespace tw {

using host::Item;
using host::classkit::send;
using host::classkit::sendWith;

namespace {

// Each facade call is one message send to the wrapped host object, with the reply converted to a
// C++ type, so the behaviour is the classes' own. Contexts and triggers are created by sending NEW
// to the class object with an argument row in the constructor's order. textOrNil turns empty names
// and aliases into NIL, so the class applies its own default instead of seeing empty text. C++
// callbacks for eval are wrapped in host blocks that rewrap the block's argument as a Context.
// Cells are taken from the context's FLDS array by position, or by name after COLPOS has turned
// the name into a position.
Item textOrNil(std::string_view s) { return s.empty() ? Item() : Item::text(s); }

// Both open overloads and openSystem come through here and differ only in the class and the index
// argument (alias text, index object or NIL).
Context make(host::classkit::ClassHandle cls, const Table& table, const Item& index, bool lRI) {
  // The third slot of NEW is left NIL; lRI goes in the fourth as a logical.
  Item argv[] = {table.object(), index, Item(), Item::logical(lRI)};
  return Context(send(host::classkit::classObject(cls), "NEW", host::Args(argv, std::size(argv))));
}

}  // namespace

// ---- Cell -------------------------------------------------------------------------------------

Item Cell::value() const { return send(object_, "VALUE"); }
Item Cell::assign(const Item& value) const { return sendWith(object_, "_VALUE", value); }
bool Cell::isNull() const { return send(object_, "ISNULL").asLogical(); }
bool Cell::changed() const { return send(object_, "CHANGED").asLogical(); }
Item Cell::preimage() const { return send(object_, "PREIMAGE"); }
Column Cell::column() const { return Column(send(object_, "OCOLUMN")); }

// ---- Context ----------------------------------------------------------------------------------

Context Context::open(const Table& table, std::string_view indexAlias, bool lRI) {
  // An empty alias is sent as NIL rather than as empty text, so NEW chooses its default order.
  return make(schema::contextClass(), table, textOrNil(indexAlias), lRI);
}

Context Context::open(const Table& table, const Index& index, bool lRI) {
  return make(schema::contextClass(), table, index.object(), lRI);
}

Context Context::openSystem(const Table& table, std::string_view indexAlias) {
  return make(schema::sysConClass(), table, textOrNil(indexAlias), false);
}

bool Context::status() const { return send(object_, "STATUS").asLogical(); }
// RECNO answers a host integer, which is narrowed here to the unsigned record number.
uint32_t Context::recno() const { return static_cast<uint32_t>(send(object_, "RECNO").asInt()); }
bool Context::found() const { return send(object_, "FOUND").asLogical(); }
bool Context::atTop() const { return send(object_, "ATTOP").asLogical(); }
bool Context::atBot() const { return send(object_, "ATBOT").asLogical(); }
int32_t Context::pos() const { return send(object_, "POS").asInt(); }
int32_t Context::numrecs() const { return send(object_, "NUMRECS").asInt(); }
bool Context::isEmpty() const { return send(object_, "ISEMPTY").asLogical(); }
bool Context::loaded() const { return send(object_, "LLOADED").asLogical(); }
int Context::handle() const { return send(object_, "HANDLE").asInt(); }
Table Context::table() const { return Table(send(object_, "OTABLE")); }
Index Context::index() const { return Index(send(object_, "OINDEX")); }
Context Context::parent() const { return Context(send(object_, "OPARENT")); }
// The variable's name is itself the message, so any variable with a read message answers; a name
// the class does not understand gets the host's no-method error.
Item Context::get(std::string_view variable) const { return send(object_, variable); }

Context& Context::setIndex(std::string_view alias) {
  sendWith(object_, "SETINDEX", Item::text(alias));
  return *this;
}
Context& Context::setIndex(const Index& index) {
  sendWith(object_, "SETINDEX", index.object());
  return *this;
}
Context& Context::natural() {
  send(object_, "NATURAL");
  return *this;
}
Item Context::setScope(const Item& scope) { return sendWith(object_, "SETSCOPE", scope); }
// Packs the values into a host array, so setScope({a, b}) scopes on the first two key columns;
// clearScope sends an empty array the same way.
Item Context::setScope(std::initializer_list<Item> values) { return setScope(Item::arrayOf(values)); }
Context& Context::setDistinct(bool on) {
  sendWith(object_, "SETDISTINCT", Item::logical(on));
  return *this;
}
Item Context::setFilter(const Item& block) { return sendWith(object_, "SETFILTER", block); }
bool Context::setDirtyRead(bool on) {
  return sendWith(object_, "SETDIRTYREAD", Item::logical(on)).asLogical();
}

Context& Context::top() {
  send(object_, "TOP");
  return *this;
}
Context& Context::bottom() {
  send(object_, "BOTTOM");
  return *this;
}
int32_t Context::skip(int32_t n) { return sendWith(object_, "SKIP", Item::integer(n)).asInt(); }
bool Context::seek(const Item& key, bool soft) {
  return sendWith(object_, "SEEK", key, Item::logical(soft)).asLogical();
}
bool Context::moveTo(int32_t position) {
  return sendWith(object_, "MOVETO", Item::integer(position)).asLogical();
}
bool Context::movePhysical(uint32_t recno) {
  return sendWith(object_, "MOVEPHYSICAL", Item::integer(recno)).asLogical();
}
Context& Context::refresh() {
  send(object_, "REFRESH");
  return *this;
}

Cell Context::cell(int position) const {
  // A position below 1 gives a NIL cell without sending FLDS; otherwise FLDS is indexed from 1, so
  // position 3 is the third cell.
  return Cell(position >= 1 ? send(object_, "FLDS").get(static_cast<size_t>(position)) : Item());
}
Cell Context::cell(std::string_view column) const {
  // COLPOS maps the name to a position; a reply of 0 lands in the position guard above and yields
  // a NIL cell.
  return cell(sendWith(object_, "COLPOS", Item::text(column)).asInt());
}
Context& Context::newrec() {
  send(object_, "NEWREC");
  return *this;
}
int Context::testNull() { return send(object_, "TESTNULL").asInt(); }
Context& Context::loadRec() {
  send(object_, "LOADREC");
  return *this;
}
Context& Context::load(const Item& fieldValues) {
  sendWith(object_, "LOAD", fieldValues);
  return *this;
}
Item Context::fldget(int position) { return sendWith(object_, "FLDGET", Item::integer(position)); }
Context& Context::fldput(int position, const Item& value) {
  sendWith(object_, "FLDPUT", Item::integer(position), value);
  return *this;
}
Item Context::fldblock(const Item& column) { return sendWith(object_, "FLDBLOCK", column); }
Item Context::fldarray(bool withNulls) {
  return sendWith(object_, "FLDARRAY", Item::logical(withNulls));
}
Item Context::keyColArray() { return send(object_, "KEYCOLARRAY"); }

Context& Context::childOf(const Context& parent, const std::vector<std::string>& parentColumns) {
  // names stays NIL when no columns are given, so CHILDOF uses its default columns; otherwise it
  // is built up from an empty array with one text per column name.
  Item names;
  if (!parentColumns.empty()) {
    names = Item::array(0);
    for (const std::string& n : parentColumns) names.append(Item::text(n));
  }
  sendWith(object_, "CHILDOF", parent.object(), names);
  return *this;
}
Context& Context::setRelation(const Context& child) {
  sendWith(object_, "SETRELATION", child.object());
  return *this;
}
Context& Context::synch() {
  send(object_, "SYNCH");
  return *this;
}
Context& Context::invalidate() {
  send(object_, "INVALIDATE");
  return *this;
}
Context& Context::loadRelated() {
  send(object_, "LOADRELATED");
  return *this;
}

namespace {

// A block that calls a C++ predicate with the context it is given; NIL for an empty function.
Item predicateBlock(const std::function<bool(Context&)>& fn) {
  // An empty function is sent as NIL, which eval takes as a condition that always holds.
  if (!fn) return Item();
  return Item::block([fn](host::Args a) {
    // The block can be called without arguments; the predicate then still runs, on a Context
    // wrapping NIL.
    Context c(a.empty() ? Item() : a[0]);
    return Item::logical(fn(c));
  });
}

}  // namespace

Context& Context::eval(const std::function<void(Context&)>& fn,
                       const std::function<bool(Context&)>& forEach,
                       const std::function<bool(Context&)>& whileTrue, bool rest) {
  // fn is copied into the block, so the block stays valid after the caller's reference goes; the
  // block always answers NIL.
  Item block = Item::block([fn](host::Args a) {
    Context c(a.empty() ? Item() : a[0]);
    fn(c);
    return Item();
  });
  // EVAL takes the body, the for-each condition, the while condition and the rest flag in this
  // order; with rest false it starts at the first record.
  Item argv[] = {block, predicateBlock(forEach), predicateBlock(whileTrue), Item::logical(rest)};
  send(object_, "EVAL", host::Args(argv, std::size(argv)));
  return *this;
}

Item Context::browser(const Item& columns, int top, int left, int bottom, int right,
                      bool headings) {
  Item argv[] = {columns,           Item::integer(top),   Item::integer(left),
                 Item::integer(bottom), Item::integer(right), Item::logical(headings)};
  // The arguments follow the browser message's order: columns, then the window's top, left, bottom
  // and right, then headings.
  return send(object_, "BROWSER", host::Args(argv, std::size(argv)));
}

// ADDREC, PUTREC, DELREC and the lock messages are added to the context class by the write and
// lock modules; until those modules register them, these sends get the host's no-method error.
bool Context::add() { return send(object_, "ADDREC").asLogical(); }
bool Context::put() { return send(object_, "PUTREC").asLogical(); }
bool Context::del() { return send(object_, "DELREC").asLogical(); }
std::string Context::testUnique(bool newRecord) {
  return sendWith(object_, "TESTUNIQUE", Item::logical(newRecord)).textCopy();
}
bool Context::entInteg(bool newRecord) {
  return sendWith(object_, "ENTINTEG", Item::logical(newRecord)).asLogical();
}

namespace {

// A record argument of the lock messages: none (the current record) for 0.
Item recordOrNone(uint32_t recno) { return recno == 0 ? Item() : Item::integer(recno); }

}  // namespace

// recordOrNone sends NIL for 0, which the lock messages take as the current record.
bool Context::lock(uint32_t recno) {
  return sendWith(object_, "LOCK", recordOrNone(recno)).asLogical();
}
bool Context::unlock(uint32_t recno) {
  return sendWith(object_, "UNLOCK", recordOrNone(recno)).asLogical();
}
bool Context::lockAndLoad() { return send(object_, "LOCKANDLOAD").asLogical(); }
bool Context::locked() { return send(object_, "LOCKED").asLogical(); }
std::vector<uint32_t> Context::recLockArray() {
  // The host array is indexed from 1; each entry is copied into the vector in order and narrowed
  // to an unsigned record number.
  Item records = send(object_, "RECLOCKARRAY");
  std::vector<uint32_t> out;
  for (size_t i = 1; i <= records.length(); ++i)
    out.push_back(static_cast<uint32_t>(records.get(i).asInt64()));
  return out;
}
bool Context::tabLock() { return send(object_, "TABLOCK").asLogical(); }
bool Context::tabUnLock() { return send(object_, "TABUNLOCK").asLogical(); }
bool Context::tabLocked() { return send(object_, "TABLOCKED").asLogical(); }
Context& Context::unLockAll() {
  send(object_, "UNLOCKALL");
  return *this;
}

void Context::destroy() { send(object_, "DESTROY"); }

// ---- Trigger ----------------------------------------------------------------------------------

Trigger Trigger::declare(std::string_view name, const Table& table, const Item& block, int when,
                         bool onInsert, bool onUpdate, bool onDelete) {
  // The trigger's NEW takes the name (NIL when empty, so the class generates one), the table, the
  // block and when, then the insert, update and delete flags.
  Item argv[] = {textOrNil(name),         table.object(),          block,
                 Item::integer(when),     Item::logical(onInsert), Item::logical(onUpdate),
                 Item::logical(onDelete)};
  Item cls = host::classkit::classObject(schema::triggerClass());
  return Trigger(send(cls, "NEW", host::Args(argv, std::size(argv))));
}

// textCopy gives an owning std::string, so the result does not depend on the host text staying
// alive.
std::string Trigger::name() const { return send(object_, "NAME").textCopy(); }
bool Trigger::enabled() const { return send(object_, "ENABLED").asLogical(); }
Item Trigger::fire(const Context& context) const {
  return sendWith(object_, "FIRE", context.object());
}
Trigger& Trigger::enable() {
  send(object_, "ENABLE");
  return *this;
}
Trigger& Trigger::disable() {
  send(object_, "DISABLE");
  return *this;
}

}  // namespace tw
