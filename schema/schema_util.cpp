// Helpers shared by the schema classes.
#include "schema/schema_util.h"

#include "host/dos/dos.h"
#include "host/dos/little_endian.h"
#include "host/item/gc.h"
#include "host/rdd/work_areas.h"
#include "native/context/object_access.h"
#include "native/log/line_reader.h"
#include "schema/index.h"
#include "session/db_class.h"

namespace tw::schema {
namespace {

constexpr std::string_view kPongSwitch = "/TWPONG";
constexpr double kPongTicks = 1;  // one clock tick per trace tone
}  // namespace

Item session() { return tw::session::db(); }

Item indexClass() {
  Item cls = sendDb("INDEXCLASS");
  return cls.isObject() ? cls : host::classkit::classObject(ntxIndexClass());
}


void pong(double frequency) {
  if (logio::isCommandArg(kPongSwitch)) host::dos::tone(frequency, kPongTicks);
}

host::rdd::WorkArea* workAreaOf(const Item& table) {
  Item area = access::var(table, tbl::area);
  // area(0) would be the current area: a table without a number has none.
  if (!area.isNumeric() || area.asInt() <= 0) return nullptr;
  return host::rdd::area(area.asInt());
}

FilterSuspended::FilterSuspended(host::rdd::WorkArea& area)
    : area_(area), block_(area.filterBlock()), text_(area.filterText()) {
  if (!block_.isNil()) area_.clearFilter();
}

FilterSuspended::~FilterSuspended() {
  if (!block_.isNil()) area_.setFilter(block_, text_);
}

DeletedHidden::DeletedHidden(bool hide) : hidden_(host::rdd::setHideDeleted(hide)) {}
DeletedHidden::~DeletedHidden() { host::rdd::setHideDeleted(hidden_); }

Item capturingBlock(std::vector<Item> captured, CapturingFn fn) {
  Item block = Item::block(nullptr, std::move(captured));
  host::BlockData* data = block.blockData();
  // The block's own data outlives every evaluation of its function.
  data->fn = [data, fn = std::move(fn)](host::Args args) { return fn(data->captured, args); };
  return block;
}

Item textArray(std::initializer_list<std::string_view> texts) {
  Item a = Item::array(0);
  for (std::string_view t : texts) a.append(Item::text(t));
  return a;
}

std::string word16(uint16_t n) {
  std::string w;
  host::dos::append16(w, n);
  return w;
}

}  // namespace tw::schema
