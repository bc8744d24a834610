// The sales database of the demonstration program, declared in C++ as the demonstration
// declares it: parts, customers, salesmen, invoices and line items with their indexes,
// auto-increment columns, referential-integrity rules and the customer's pre-trigger "noWay".
// (The domains of invoice.sm_code and lineitem.part_no ask the user to pick a row in the
// demonstration; here they are left out.)
#pragma once

#include <algorithm>
#include <string>

#include "host/classkit/classkit.h"
#include "host/item/ascii.h"
#include "schema/context_facade.h"
#include "schema/schema.h"

namespace writestest {

// Holds the five demo tables. Each starts as a handle over NIL until declareDemoSchema assigns it.
struct DemoSchema {
  tw::Table parts{host::Item()}, customer{host::Item()}, salesmen{host::Item()},
      invoice{host::Item()}, lineitem{host::Item()};
};

// Each table follows the same pattern: declare it, add its columns and primary index, then
// engage() it. Secondary indexes, triggers and rules come after engage(). Each rule is declared
// only after both its parent and child tables exist.
inline DemoSchema declareDemoSchema() {
  using host::Item;
  using tw::ColumnDef;
  using tw::IndexDef;
  using tw::Rule;
  using tw::Table;
  DemoSchema s;
  s.parts = Table::declare("parts", "prt", "Parts");
  s.parts.column(ColumnDef("part_no", "N", 4).withDesc("Number").withAutoInc());
  s.parts.column(ColumnDef("desc", "CHAR", 20).withDesc("Description"));
  s.parts.column(ColumnDef("price", "NUM", 6, 2).withDesc("Price").withNotNull());
  s.parts.index(IndexDef::on({"part_no"}).asPrimary());
  s.parts.engage();

  s.customer = Table::declare("customer", "cus", "Customers");
  s.customer.column(ColumnDef("cust_id", "NUM", 4).withDesc("ID"));
  s.customer.column(ColumnDef("lname", "CHAR", 15).withDesc("Last Name").withNotNull().withPicture("@!"));
  s.customer.column(ColumnDef("fname", "CHAR", 10).withDesc("First Name").withNotNull().withPicture("@!"));
  // Virtual column: the first three characters of lname followed by cust_id, zero-padded to three
  // digits. For example, "SMITH" with 7 gives "SMI007". An id of 1234 needs no padding and gives
  // "SMI1234".
  tw::Column::declareVirtual(s.customer, "vtest", Item::block([](host::Args a) {
    tw::Context c(a[0]);
    std::string id = std::to_string(c.value("cust_id").asInt());
    id = std::string(3 - std::min<size_t>(3, id.size()), '0') + id;
    return Item::text(std::string(c.value("lname").str().substr(0, 3)) + id);
  }), "Virtual");
  s.customer.column(ColumnDef("addr1", "CHAR", 30).withDesc("Address Line 1").withPicture("@!"));
  s.customer.column(ColumnDef("addr2", "CHAR", 30).withDesc("Address Line 2").withPicture("@!"));
  s.customer.column(ColumnDef("city", "CHAR", 20).withDesc("City").withNotNull().withPicture("@!"));
  s.customer.column(ColumnDef("state", "CHAR", 2).withDesc("State").withNotNull().withPicture("@!"));
  s.customer.column(ColumnDef("zip", "CHAR", 5).withDesc("Zip").withNotNull());
  s.customer.index(IndexDef::on({"cust_id"}).asPrimary());
  s.customer.engage();
  s.customer.index(IndexDef::on({"lname", "fname"}).named("cusname").asUnique());
  s.customer.index(IndexDef::on({"state", "city"}).named("city"));
  // Compares the trimmed pre-image of the lname cell, not its new value. The block returns false
  // only when that pre-image is "QUILLAN".
  tw::Trigger::declare("noWay", s.customer, Item::block([](host::Args a) {
    Item cell = tw::Context(a[0]).cell("lname").object();
    return Item::logical(host::trim(host::classkit::send(cell, "PREIMAGE").str()) != "QUILLAN");
  }), -1, false, false, true);

  s.salesmen = Table::declare("salesmen", "sm", "Salesmen");
  s.salesmen.column(ColumnDef("sm_code", "N", 2).withDesc("Code").withAutoInc());
  s.salesmen.column(ColumnDef("lname", "CHAR", 15).withDesc("Last Name").withNotNull());
  s.salesmen.column(ColumnDef("fname", "CHAR", 10).withDesc("First Name"));
  s.salesmen.column(ColumnDef("hired", "DATE").withDesc("Hire Date"));
  s.salesmen.column(ColumnDef("comments", "VLF").withDesc("Comments"));
  s.salesmen.index(IndexDef::on({"sm_code"}).asPrimary());
  s.salesmen.engage();

  s.invoice = Table::declare("invoice", "inv", "Invoices");
  s.invoice.column(ColumnDef("cust_id", "NUM", 4).withDesc("Cust ID"));
  s.invoice.column(ColumnDef("inv_no", "N", 6).withDesc("Number").withAutoInc());
  s.invoice.column(ColumnDef("date", "DATE").withDesc("Invoice Date").withNotNull());
  s.invoice.column(ColumnDef("sm_code", "NUM", 2).withDesc("Salesman"));
  s.invoice.index(IndexDef::on({"cust_id", "inv_no"}).asPrimary());
  s.invoice.engage();
  // cust_id sorts ascending and date descending, so each customer's newest invoice comes first.
  s.invoice.index(IndexDef::on({"cust_id", "date"}).withDescending({false, true}).named("sales"));
  // The parent key cust_id of customer maps to invoice through a child index declared on the same
  // column. The rule actions are CASCADE and CASCADE; for salesmen they are CASCADE and NULLIFY.
  Rule::declare(s.customer, {"cust_id"}, s.invoice, "CASCADE", "CASCADE",
                s.invoice.index(IndexDef::on({"cust_id"})));
  Rule::declare(s.salesmen, {"sm_code"}, s.invoice, "CASCADE", "NULLIFY",
                s.invoice.index(IndexDef::on({"sm_code"})));

  s.lineitem = Table::declare("lineitem", "line", "Lineitems");
  s.lineitem.column(ColumnDef("cust_id", "NUM", 4).withDesc("Cust ID"));
  s.lineitem.column(ColumnDef("inv_no", "NUM", 6).withDesc("Invoice Number"));
  // line_no is auto-numbered, with inv_no passed to withIncBy; it is the last part of the
  // three-column primary key.
  s.lineitem.column(ColumnDef("line_no", "N", 3).withDesc("Line Number").withAutoInc().withIncBy("inv_no"));
  s.lineitem.column(ColumnDef("part_no", "NUM", 4).withDesc("Part Number"));
  s.lineitem.index(IndexDef::on({"cust_id", "inv_no", "line_no"}).asPrimary());
  s.lineitem.engage();
  Rule::declare(s.invoice, {"cust_id", "inv_no"}, s.lineitem, "CASCADE", "CASCADE",
                s.lineitem.index(IndexDef::on({"cust_id", "inv_no"})));
  // Both actions are RESTRICT, unlike the three CASCADE rules above.
  Rule::declare(s.parts, {"part_no"}, s.lineitem, "RESTRICT", "RESTRICT",
                s.lineitem.index(IndexDef::on({"part_no"})));
  return s;
}

}  // namespace writestest
