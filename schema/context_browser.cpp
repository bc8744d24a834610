// The context's `browser`: a host table browse (host/screen/tbrowse.h) whose data source is the
// context.  The browse goes to the top, to the bottom and skips through the context's own
// moves, so it shows exactly the context's records (order, scope, filter, parent), and each
// browse column reads and assigns a cell through the context's field block.  The message is
// added to the context class by registration, as the write and lock modules add theirs.
#include <string>

#include "host/classkit/classkit.h"
#include "host/screen/tbrowse.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "schema/column.h"
#include "schema/context.h"
#include "schema/schema_util.h"

namespace tw::schema {
namespace {

using host::Frame;
using host::Item;
using host::classkit::send;
using host::classkit::sendWith;

// The column number an entry of the column list names: a position as it is, a name through
// the table's getColumn (907 for an unknown name) and colPos; 0 when it names no column.
int64_t columnNumber(const Item& context, const Item& entry) {
  if (entry.isNumeric()) return entry.asInt64();
  if (!entry.isText()) return 0;
  if (sendWith(context, "GETCOLUMN", entry).isNil()) return 0;
  return sendWith(context, "COLPOS", entry).asInt64();
}

// Adds the browse column of column number `n` of the context's table: its description as the
// heading (blank without headings), the context's field block, the column's picture.  Columns
// of type V (values of any kind) have no field a browse could show and are left out.
void addColumn(const Item& browse, const Item& context, int64_t n, bool headings) {
  Item column = send(context, "ACOLUMNS").get(static_cast<size_t>(n));
  if (!column.isObject()) return;
  const std::string_view type = access::var(column, col::type).str();
  if (!type.empty() && type.front() == kTypeVariable) return;
  const std::string heading = headings ? std::string(access::var(column, col::desc).str()) : "";
  Item browseColumn =
      host::screen::tbColumnNew(heading, sendWith(context, "FLDBLOCK", Item::integer(n)));
  sendWith(browseColumn, "_PICTURE", access::var(column, col::picture));
  sendWith(browse, "ADDCOLUMN", browseColumn);
}

// browser (columns, top, left, bottom, right, headings): a new browse over the window whose
// go-top, go-bottom and skip are the context's top, bottom and skip.  An array of columns (an
// empty one: every column) gets one browse column per entry; anything else gives a browse
// without columns.  Headings are shown unless `headings` is false.
void browser(Frame& f) {
  Item self = f.receiver();
  Item browse = host::screen::tbrowseNew(f.item(2).asInt(), f.item(3).asInt(), f.item(4).asInt(),
                                         f.item(5).asInt());
  sendWith(browse, "_GOTOPBLOCK",
           capturingBlock({self}, [](const std::vector<Item>& c, host::Args) {
             return send(c[0], "TOP");
           }));
  sendWith(browse, "_GOBOTTOMBLOCK",
           capturingBlock({self}, [](const std::vector<Item>& c, host::Args) {
             return send(c[0], "BOTTOM");
           }));
  sendWith(browse, "_SKIPBLOCK",
           capturingBlock({self}, [](const std::vector<Item>& c, host::Args a) {
             return sendWith(c[0], "SKIP", a.empty() ? Item::integer(1) : a[0]);
           }));
  const Item& columns = f.item(1);
  const bool headings = !(f.item(6).isLogical() && !f.item(6).asLogical());
  if (columns.isArray()) {
    if (columns.length() == 0) {
      const int64_t count = send(self, "NUMCOLS").asInt64();
      for (int64_t n = 1; n <= count; ++n) addColumn(browse, self, n, headings);
    } else {
      for (size_t i = 1; i <= columns.length(); ++i) {
        const int64_t n = columnNumber(self, columns.get(i));
        if (n > 0) addColumn(browse, self, n, headings);
      }
    }
  }
  f.ret(browse);
}

struct Registration {
  Registration() { registerContextMessage("browser", browser, host::classkit::Access::Exported); }
} registration;

}  // namespace
}  // namespace tw::schema
