// TARNWICK: the data dictionary of the Tarnwick demonstration.
//
// The whole database is declared here, in code; nothing of it is read from a file.  When the
// database opens, the library creates, opens or checks the table and index files from these
// declarations.  The other screens of the demonstration address the tables by name or alias
// and the columns by name or position.
#include "demo/datadict.h"

#include <string>
#include <vector>

#include "demo/index_progress.h"
#include "demo/routine.h"
#include "host/classkit/classkit.h"
#include "host/item/ascii.h"
#include "schema/context_facade.h"
#include "schema/index.h"
#include "schema/schema.h"
#include "session/db.h"

namespace demo {
namespace {

using host::Item;
using tw::ColumnDef;
using tw::IndexDef;
using tw::Table;

// The customer who may never be deleted (see the trigger "noWay" below).
constexpr std::string_view kProtectedCustomer = "QUILLAN";

// vtest, a virtual column: the first three letters of the last name and the customer's ID as
// three digits ("QUI042").  An ID beyond three digits shows as "***", as the host's STRZERO().
Item virtualTest(host::Args args) {
  tw::Context customer(args[0]);
  std::string name = std::string(customer.value("lname").str().substr(0, 3));
  const int id = customer.value("cust_id").asInt();
  std::string digits = std::to_string(id);
  if (id < 0 || digits.size() > 3) digits = "***";
  return Item::text(name + std::string(3 - digits.size(), '0') + digits);
}

// The domain of invoice.sm_code and of lineitem.part_no: a known value is accepted, else the
// user picks a salesman or a part from a list (SALESMEN and PARTS).
Item picker(const char* routine) {
  return routineBlock("(b)TARNWICK", __LINE__, [routine](host::Args a) {
    return callRoutine(routine, a.size() > 0 ? a[0] : Item(), a.size() > 1 ? a[1] : Item(),
                       a.size() > 2 ? a[2] : Item());
  });
}

// The trigger "noWay": nobody deletes the customer QUILLAN.  True lets the delete go on.
Item noWay(host::Args args) {
  tw::Context customer(args[0]);
  std::string_view lname = host::trimRight(customer.cell("lname").preimage().str());
  return Item::logical(lname != kProtectedCustomer);
}

// A referential-integrity rule between the parent (by alias) and the child declared last, over
// a new index of the child on the foreign key, as case-sensitive as the parent's primary key.
void rule(std::string_view parentAlias, const std::vector<std::string>& foreignKey,
          const Table& child, std::string_view onUpdate, std::string_view onDelete) {
  const Table parent(tw::Db().table(parentAlias));
  IndexDef childIndex = IndexDef::on(foreignKey);
  const tw::Index primary = parent.primaryKey();
  if (!primary.isNil() && host::classkit::send(primary.object(), "LCASESENS").asLogical())
    childIndex.asCaseSensitive();
  tw::Rule::declare(parent, foreignKey, child, onUpdate, onDelete, child.index(childIndex));
}

// The index class builds its files showing IDXPROGRES's window, every 10 records.
void showIndexProgress(const Item& indexClass) {
  Item progress = routineBlock("(b)TARNWICK", __LINE__, [](host::Args a) {
    return Item::logical(idxProgress(a.size() > 0 ? a[0] : Item(), a.size() > 1 ? a[1] : Item(),
                                     a.size() > 2 ? a[2] : Item()));
  });
  host::classkit::sendWith(indexClass, "_BEVAL", progress);
  host::classkit::sendWith(indexClass, "_NEVERY", Item::integer(10));
}

}  // namespace

void tarnwick() {
  DEMO_ROUTINE("TARNWICK");
  const Item ntxIndex = host::classkit::classObject(tw::schema::ntxIndexClass());
  // Database "sample" in the current directory, log files beside it, table structures checked
  // when they open, no update block, NTX indexes.
  tw::Db().define("sample", "", std::nullopt, true, Item(), ntxIndex);
  showIndexProgress(ntxIndex);
  declareTables();
}

void declareTables() {
  Table parts = Table::declare("parts", "prt", "Parts", true, false, false);
  parts.column(ColumnDef("part_no", "N", 4, 0).withDesc("Number").withAutoInc());
  parts.column(ColumnDef("desc", "CHAR", 20, 0).withDesc("Description"));
  parts.column(ColumnDef("price", "NUM", 6, 2).withDesc("Price").withNotNull());
  parts.index(IndexDef::on({"part_no"}).asPrimary());
  parts.engage();

  Table customer = Table::declare("customer", "cus", "Customers", true, false, false);
  customer.column(ColumnDef("cust_id", "NUM", 4, 0).withDesc("ID"));
  customer.column(ColumnDef("lname", "CHAR", 15, 0).withDesc("Last Name").withNotNull().withPicture("@!"));
  customer.column(ColumnDef("fname", "CHAR", 10, 0).withDesc("First Name").withNotNull().withPicture("@!"));
  tw::Column::declareVirtual(customer, "vtest", Item::block(virtualTest), "Virtual");
  customer.column(ColumnDef("addr1", "CHAR", 30, 0).withDesc("Address Line 1").withPicture("@!"));
  customer.column(ColumnDef("addr2", "CHAR", 30, 0).withDesc("Address Line 2").withPicture("@!"));
  customer.column(ColumnDef("city", "CHAR", 20, 0).withDesc("City").withNotNull().withPicture("@!"));
  customer.column(ColumnDef("state", "CHAR", 2, 0).withDesc("State").withNotNull().withPicture("@!"));
  customer.column(ColumnDef("zip", "CHAR", 5, 0).withDesc("Zip").withNotNull());
  customer.index(IndexDef::on({"cust_id"}).asPrimary());
  customer.engage();
  customer.index(IndexDef::on({"lname", "fname"}).named("cusname").asUnique());
  customer.index(IndexDef::on({"state", "city"}).named("city"));
  // Pre-trigger on delete only (not on insert, not on update).
  tw::Trigger::declare("noWay", customer, Item::block(noWay), -1, false, false, true);

  Table salesmen = Table::declare("salesmen", "sm", "Salesmen", true, false, false);
  salesmen.column(ColumnDef("sm_code", "N", 2, 0).withDesc("Code").withAutoInc());
  salesmen.column(ColumnDef("lname", "CHAR", 15, 0).withDesc("Last Name").withNotNull());
  salesmen.column(ColumnDef("fname", "CHAR", 10, 0).withDesc("First Name"));
  salesmen.column(ColumnDef("hired", "DATE").withDesc("Hire Date"));
  salesmen.column(ColumnDef("comments", "VLF").withDesc("Comments"));
  salesmen.index(IndexDef::on({"sm_code"}).asPrimary());
  salesmen.engage();

  Table invoice = Table::declare("invoice", "inv", "Invoices", true, false, false);
  invoice.column(ColumnDef("cust_id", "NUM", 4, 0).withDesc("Cust ID"));
  invoice.column(ColumnDef("inv_no", "N", 6, 0).withDesc("Number").withAutoInc());
  invoice.column(ColumnDef("date", "DATE").withDesc("Invoice Date").withNotNull());
  invoice.column(ColumnDef("sm_code", "NUM", 2, 0).withDesc("Salesman").withDomain(picker("SALESMEN")));
  invoice.index(IndexDef::on({"cust_id", "inv_no"}).asPrimary());
  invoice.engage();
  invoice.index(IndexDef::on({"cust_id", "date"}).withDescending({false, true}).named("sales"));
  rule("cus", {"cust_id"}, invoice, "CASCADE", "CASCADE");
  rule("sm", {"sm_code"}, invoice, "CASCADE", "NULLIFY");

  Table lineitem = Table::declare("lineitem", "line", "Lineitems", true, false, false);
  lineitem.column(ColumnDef("cust_id", "NUM", 4, 0).withDesc("Cust ID"));
  lineitem.column(ColumnDef("inv_no", "NUM", 6, 0).withDesc("Invoice Number"));
  lineitem.column(ColumnDef("line_no", "N", 3, 0).withDesc("Line Number").withAutoInc().withIncBy("inv_no"));
  lineitem.column(ColumnDef("part_no", "NUM", 4, 0).withDesc("Part Number").withDomain(picker("PARTS")));
  lineitem.index(IndexDef::on({"cust_id", "inv_no", "line_no"}).asPrimary());
  lineitem.engage();
  rule("inv", {"cust_id", "inv_no"}, lineitem, "CASCADE", "CASCADE");
  rule("prt", {"part_no"}, lineitem, "RESTRICT", "RESTRICT");

  Table demoinfo = Table::declare("demoinfo", "info", "", true, false, false);
  demoinfo.column(ColumnDef("screen", "CHAR", 10, 0));
  demoinfo.column(ColumnDef("text", "VLF"));
  demoinfo.index(IndexDef::on({"screen"}).asPrimary());
  demoinfo.engage();
}

}  // namespace demo
