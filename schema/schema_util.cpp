// Helpers shared by the schema classes.
#include "schema/schema_util.h"

#include <chrono>
#include <thread>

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
// Polling step of waitOneSecond: short against a tick (about 55 ms), so the wait ends on time.
constexpr auto kWaitPoll = std::chrono::milliseconds(5);
// A second of the 18.2 Hz clock, rounded to whole ticks.
constexpr uint32_t kTicksPerSecond = 18;
constexpr auto kWallClockLimit = std::chrono::seconds(2);

}  // namespace

Item session() { return tw::session::db(); }

Item indexClass() {
  Item cls = sendDb("INDEXCLASS");
  return cls.isObject() ? cls : host::classkit::classObject(ntxIndexClass());
}

void waitOneSecond() {
  const uint32_t start = host::dos::ticks();
  // A clock that stands still (a test's fake one) must not hang the caller.
  const auto deadline = std::chrono::steady_clock::now() + kWallClockLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // The counter wraps at midnight; the difference modulo a day is the time waited.
    uint32_t now = host::dos::ticks();
    uint32_t waited = (now + host::dos::kTicksPerDay - start) % host::dos::kTicksPerDay;
    if (waited >= kTicksPerSecond) return;
    std::this_thread::sleep_for(kWaitPoll);
  }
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

SavedPosition::~SavedPosition() {
  area_.setOrder(order_);
  area_.goTo(recNo_);
}

FilterSuspended::FilterSuspended(host::rdd::WorkArea& area)
    : area_(area), block_(area.filterBlock()), text_(area.filterText()) {
  if (!block_.isNil()) area_.clearFilter();
}

FilterSuspended::~FilterSuspended() {
  if (!block_.isNil()) area_.setFilter(block_, text_);
}

DeletedShown::DeletedShown() : hidden_(host::rdd::setHideDeleted(false)) {}
DeletedShown::~DeletedShown() { host::rdd::setHideDeleted(hidden_); }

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
