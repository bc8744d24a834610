// The dictionary side of the schema classes: variable positions the natives rely on, column
// construction rules and domains, field and column numbers, index definitions, key
// expressions, findIndex, triggers, and the declaration rules of tables.
#include <string>
#include <vector>

#include "host/classkit/classkit.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/column_descriptor.h"
#include "schema/cell.h"
#include "schema/column.h"
#include "schema/context.h"
#include "schema/schema_util.h"
#include "schema/index.h"
#include "schema/table.h"
#include "schema/trigger.h"
#include "tests/schema/schema_fixture.h"

namespace {

using host::Item;
using host::classkit::send;
using host::classkit::sendWith;
using host::classkit::varIndex;
using schematest::SchemaTest;
using tw::ColumnDef;
using tw::IndexDef;
namespace access = tw::access;

// ---- positions -------------------------------------------------------------------------------

struct Position {
  // Variable name as the class kit registered it; varIndex looks it up by this text.
  const char* name;
  // Position the natives hard-code for that variable. Any other position the class gives it fails
  // the test.
  int pos;
};

// For each listed variable, checks that varIndex resolves the name to the expected position. It
// then checks the class's total variable count, so an added or dropped variable fails too, even
// when every listed one is still in place.
void expectPositions(host::classkit::ClassHandle h, const std::vector<Position>& vars, int count) {
  // The class name goes into every failure message below, so a failure shows which class broke.
  // The streamed v.name shows which variable.
  SCOPED_TRACE(host::classkit::className(h));
  for (const Position& v : vars) EXPECT_EQ(varIndex(h, v.name), v.pos) << v.name;
  EXPECT_EQ(host::classkit::varCount(h), count);
}

// Pins the instance variable layout of the table, column, virtual column and both index classes
// against the constants the natives use in place of lookups by name.
TEST(SchemaPositions, EveryPositionTheNativesUseIsTheDeclaredOne) {
  namespace tbl = tw::tbl;
  expectPositions(tw::schema::tableClass(),
                  {{"twk_data", tbl::twk_data}, {"engaged", tbl::engaged},
                   {"status", tbl::status}, {"filename", tbl::filename}, {"desc", tbl::desc},
                   {"area", tbl::area}, {"aRules", tbl::aRules},
                   {"aBackRules", tbl::aBackRules}, {"aColumns", tbl::aColumns},
                   {"aPColumns", tbl::aPColumns}, {"handles", tbl::handles},
                   {"alias", tbl::alias}, {"oDB", tbl::oDB}, {"niw", tbl::niw},
                   {"singleton", tbl::singleton}, {"aPreTrigs", tbl::aPreTrigs},
                   {"aPostTrigs", tbl::aPostTrigs}, {"transact", tbl::transact},
                   {"path", tbl::path}, {"aAICs", tbl::aAICs}, {"readonly", tbl::readonly},
                   {"cargo", tbl::cargo}, {"nPriKey", tbl::nPriKey},
                   {"aIndices", tbl::aIndices}, {"numVLFs", tbl::numVLFs},
                   {"aPhysLoc", tbl::aPhysLoc}},
                  tbl::kVarCount);
  namespace col = tw::col;
  // The plain column's variables. The virtual column class must keep all of them at the same
  // positions.
  const std::vector<Position> columnVars = {
      {"twk_data", col::twk_data}, {"oTable", col::oTable},   {"name", col::name},
      {"desc", col::desc},         {"type", col::type},       {"width", col::width},
      {"decs", col::decs},         {"nPos", col::nPos},       {"notnull", col::notnull},
      {"domain", col::domain},     {"autoinc", col::autoinc}, {"incBy", col::incBy},
      {"picture", col::picture},   {"cargo", col::cargo}};
  expectPositions(tw::schema::columnClass(), columnVars, col::kVarCount);
  // Copied, so the virtual column is checked for every column variable plus bExpr. Its count must
  // be kVcolumnVarCount rather than the column count.
  std::vector<Position> vcolumnVars = columnVars;
  vcolumnVars.push_back({"bExpr", col::bExpr});
  expectPositions(tw::schema::vcolumnClass(), vcolumnVars, col::kVcolumnVarCount);
  namespace idx = tw::idx;
  // One list serves both index classes. Since the ntx class is held to the same kVarCount, it may
  // add no instance variables of its own.
  const std::vector<Position> indexVars = {
      {"oTable", idx::oTable},   {"alias", idx::alias},         {"nOrd", idx::nOrd},
      {"aColumns", idx::aColumns}, {"aColPos", idx::aColPos},   {"aOrder", idx::aOrder},
      {"lCaseSens", idx::lCaseSens}, {"lUnique", idx::lUnique}, {"cExpr", idx::cExpr},
      {"bExpr", idx::bExpr},     {"cFor", idx::cFor},           {"bFor", idx::bFor},
      {"bEval", idx::bEval},     {"nEvery", idx::nEvery},       {"isExpr", idx::isExpr}};
  expectPositions(tw::schema::baseIndexClass(), indexVars, idx::kVarCount);
  expectPositions(tw::schema::ntxIndexClass(), indexVars, idx::kVarCount);
  // The class side of the index classes: the progress settings.
  for (auto h : {tw::schema::baseIndexClass(), tw::schema::ntxIndexClass()}) {
    // Class-side variables live on the metaclass. Only their positions are checked here, not the
    // metaclass's variable count.
    auto meta = host::classkit::metaclassOf(h);
    EXPECT_EQ(varIndex(meta, "bEval"), tw::schema::idxclass::bEval);
    EXPECT_EQ(varIndex(meta, "nEvery"), tw::schema::idxclass::nEvery);
  }
}

// Same position check for the context, system context, cell and trigger classes.
TEST(SchemaPositions, ContextCellAndTriggerVariablesAreWhereTheNativesLookForThem) {
  namespace ctx = tw::ctx;
  const std::vector<Position> contextVars = {
      {"optimizer", ctx::optimizer}, {"aRLocks", ctx::aRLocks},     {"nTLocks", ctx::nTLocks},
      {"nTxTLocks", ctx::nTxTLocks}, {"scope", ctx::scope},         {"fscope", ctx::fscope},
      {"nat", ctx::nat},             {"bUsrFilter", ctx::bUsrFilter}, {"bFilter", ctx::bFilter},
      {"posInvalid", ctx::posInvalid}, {"logicalPos", ctx::logicalPos}, {"lDirty", ctx::lDirty},
      {"lChildren", ctx::lChildren}, {"aRelOn", ctx::aRelOn},       {"cxtAtTop", ctx::cxtAtTop},
      {"cxtAtBot", ctx::cxtAtBot},   {"handle", ctx::handle},       {"lLoaded", ctx::lLoaded},
      {"lInvalid", ctx::lInvalid},   {"oIndex", ctx::oIndex},       {"oTable", ctx::oTable},
      {"status", ctx::status},       {"recno", ctx::recno},         {"found", ctx::found},
      {"lRI", ctx::lRI},             {"lDistinct", ctx::lDistinct}, {"oParent", ctx::oParent},
      {"aChildren", ctx::aChildren}, {"flds", ctx::flds},           {"fields", ctx::fields},
      {"sig", ctx::sig},             {"preimage", ctx::preimage},   {"cargo", ctx::cargo}};
  expectPositions(tw::schema::contextClass(), contextVars, ctx::kVarCount);
  // The system context class is held to the context's exact list and count, so it adds no instance
  // variables.
  expectPositions(tw::schema::sysConClass(), contextVars, ctx::kVarCount);
  namespace cell = tw::cell;
  expectPositions(tw::schema::cellClass(),
                  {{"cellValue", cell::cellValue}, {"oContext", cell::oContext},
                   {"cellNull", cell::cellNull}, {"oColumn", cell::oColumn}},
                  cell::kVarCount);
  namespace trg = tw::trg;
  expectPositions(tw::schema::triggerClass(),
                  {{"bAction", trg::bAction}, {"enabled", trg::enabled}, {"oTable", trg::oTable},
                   {"name", trg::name}, {"onInsert", trg::onInsert}, {"onUpdate", trg::onUpdate},
                   {"onDelete", trg::onDelete}, {"cargo", trg::cargo}},
                  trg::kVarCount);
}

// ---- columns ---------------------------------------------------------------------------------

class DictionaryTest : public SchemaTest {};

// Each case gives the type word, width, decimals and flags passed in, and what the column must end
// up with. Examples: DATE width 10 becomes D width 8, logical 5,2 becomes L 1,0, VLF width 20
// becomes V width 0, and CHAR with 3 decimals keeps 0 decimals.
TEST_F(DictionaryTest, TypeWordsWidthsAndAutoincrementFollowTheRules) {
  tw::Table t = tw::Table::declare("parts");
  // Declared with both trailing flags set. The singleton check below uses this table.
  tw::Table one = tw::Table::declare("settings", "", "", true, true);
  struct Case {
    const char* name;
    const char* word;
    int width, decimals;
    bool notNull, autoInc;
    const char* type;
    int wantWidth, wantDecimals;
    // a1 asks for not-null and autoincrement with width 0 and 2 decimals, and gets N, width 6, 0
    // decimals and not-null false. a2 asks for type C, and autoincrement turns it into N.
    bool wantNotNull;
  } cases[] = {
      {"c1", "CHAR", 10, 3, true, false, "C", 10, 0, true},
      {"n1", "Numeric", 4, 0, false, false, "N", 4, 0, false},
      {"n2", "num", 10, 2, false, false, "N", 10, 2, false},
      {"d1", "DATE", 10, 0, false, false, "D", 8, 0, false},
      {"l1", "logical", 5, 2, false, false, "L", 1, 0, false},
      {"v1", "VLF", 20, 0, false, false, "V", 0, 0, false},
      {"a1", "N", 0, 2, true, true, "N", 6, 0, false},     // autoincrement, no width
      {"a2", "C", 9, 0, false, true, "N", 9, 0, false},    // autoincrement is numeric
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is padded with a blank on each side. The expected name is the unpadded one
    // upper-cased, so column() trims and upper-cases it.
    tw::Column col = t.column(ColumnDef(std::string(" ") + c.name + " ", c.word, c.width, c.decimals).withNotNull(c.notNull).withAutoInc(c.autoInc));
    EXPECT_EQ(col.name(), tw::schema::upper(c.name));
    EXPECT_EQ(col.type(), c.type);
    EXPECT_EQ(col.width(), c.wantWidth);
    EXPECT_EQ(col.decimals(), c.wantDecimals);
    EXPECT_EQ(col.notNull(), c.wantNotNull);
    // The descriptor the natives read says the same.
    tw::keys::ColumnDescriptor d =
        tw::keys::decodeColumnDescriptor(access::varText(col.object(), tw::col::twk_data));
    EXPECT_EQ(d.type, c.type[0]);
    EXPECT_EQ(d.width, c.wantWidth);
    EXPECT_EQ(d.decimals, c.wantDecimals);
    EXPECT_EQ(d.notNull, c.wantNotNull);
    EXPECT_EQ(d.position, col.nPos());
    EXPECT_EQ(d.autoIncrement, c.autoInc);
  }
  // No case above reported an error, not even a2, whose type C was overridden.
  EXPECT_TRUE(codes().empty());
  // A singleton's columns are never not-null.
  EXPECT_FALSE(one.column(ColumnDef("x", "C", 3).withNotNull()).notNull());
  // An unknown type letter is reported, and the column is made with it.
  tw::Column odd = t.column("odd", "xtra", 4);
  // The type comes from the first letter of the word, upper-cased ("xtra" gives X, as "num" gives
  // N). Exactly one error is reported, and its operation holds that letter.
  ASSERT_EQ(codes(), std::vector<int>{932});
  EXPECT_EQ(errors.back().operation, "X");
  EXPECT_EQ(odd.type(), "X");
}

// Column names are compared without regard to case, so LNAME clashes with lname.
TEST_F(DictionaryTest, ADuplicateColumnIsReportedAndNotRegistered) {
  tw::Table t = tw::Table::declare("cust");
  t.column("lname", "C", 20);
  tw::Column again = t.column("LNAME", "C", 10);
  // The error names the column in operation and the upper-cased table name in fileName.
  ASSERT_EQ(codes(), std::vector<int>{940});
  EXPECT_EQ(errors.back().operation, "LNAME");
  EXPECT_EQ(errors.back().fileName, "CUST");
  // The rejected column gets field number 0 and is not counted. The first definition, width 20,
  // stays the registered one.
  EXPECT_EQ(again.nPos(), 0);
  EXPECT_EQ(t.numCols(), 1);
  EXPECT_EQ(t.getColumn("lname").width(), 20);
}

// A virtual column takes a column number but no field number. The columns declared after it
// therefore have different field and column numbers.
TEST_F(DictionaryTest, ColumnsAfterAVirtualColumnMapFieldsToColumns) {
  tw::Table t = tw::Table::declare("inv");
  tw::Column a = t.column("a", "C", 3);
  Item block = Item::block([](host::Args) { return Item::integer(1); });
  tw::Column v = tw::Column::declareVirtual(t, "total", block, "Total");
  tw::Column b = t.column("b", "N", 5);
  EXPECT_EQ(a.nPos(), 1);
  EXPECT_EQ(v.nPos(), 0);
  EXPECT_EQ(v.type(), "E");
  EXPECT_EQ(b.nPos(), 2);                 // field number: the virtual column takes no field
  EXPECT_EQ(t.colPos("b"), 3);            // column number: it counts
  EXPECT_EQ(t.physColPos("b"), 2);
  EXPECT_EQ(t.physColPos("total"), 0);
  EXPECT_EQ(t.numCols(), 3);
  EXPECT_EQ(t.numPhysCols(), 2);
  // aPhysLoc maps each field number to its column number: field 1 to column 1 (a), field 2 to
  // column 3 (b).
  Item physLoc = t.get("aPhysLoc");
  ASSERT_EQ(physLoc.length(), 2u);
  EXPECT_EQ(physLoc.get(1).asInt(), 1);
  EXPECT_EQ(physLoc.get(2).asInt(), 3);
  EXPECT_EQ(access::varText(t.object(), tw::tbl::twk_data), std::string("\x01\x00\x03\x00", 4));
  // BEXPR hands back the very block given to declareVirtual, checked by identity.
  EXPECT_TRUE(sendWith(v.object(), "BEXPR").sameRef(block));
  // Null-indicator bytes: one per eight stored columns.
  EXPECT_EQ(t.niw(), 1);
  // Seven more stored columns make 9. With one byte per eight columns, 2 columns needed 1 byte and
  // 9 need 2.
  for (int i = 3; i <= 9; ++i) t.column(ColumnDef("f" + std::to_string(i), "C", 1));
  EXPECT_EQ(t.numPhysCols(), 9);
  EXPECT_EQ(t.niw(), 2);
  EXPECT_TRUE(codes().empty());
}

// A column with no domain accepts anything. A list domain accepts members only. A block domain's
// answer is returned as is. Any other domain gives NIL, and a virtual column always answers false.
TEST_F(DictionaryTest, InDomainAnswersForEveryKindOfDomain) {
  tw::Table t = tw::Table::declare("dom");
  // Context passed to the block domain. The test checks it arrives as the same object.
  Item ctx = Item::array(1);
  tw::Column free = t.column("free", "C", 3);
  tw::Column listed = t.column(ColumnDef("listed", "N", 2).withDomain(Item::arrayOf({Item::integer(1), Item::integer(2),
                                                         Item::integer(3)})));
  std::vector<Item> seen;
  // Records the arguments it gets and returns an array rather than a logical, to show the reply is
  // not turned into a logical.
  Item judge = Item::block([&seen](host::Args a) {
    seen.assign(a.begin(), a.end());
    return Item::arrayOf({Item::text("REPLACED")});
  });
  tw::Column judged = t.column(ColumnDef("judged", "C", 8).withDomain(judge));
  tw::Column odd = t.column(ColumnDef("odd", "C", 1).withDomain(Item::integer(7)));
  tw::Column virt = tw::Column::declareVirtual(t, "v", Item::block([](host::Args) { return Item(); }));

  EXPECT_TRUE(free.inDomain(Item::text("anything")).asLogical());
  EXPECT_TRUE(listed.inDomain(Item::integer(2)).asLogical());
  // Text "2" is not in the list {1, 2, 3}, so membership is judged by value and type, not by
  // printed form.
  EXPECT_FALSE(listed.inDomain(Item::text("2")).asLogical());
  EXPECT_FALSE(listed.inDomain(Item::integer(4)).asLogical());
  Item reply = judged.inDomain(Item::text("x"), ctx);
  ASSERT_TRUE(reply.isArray());  // the block's answer comes back unchanged
  EXPECT_EQ(reply.get(1).str(), "REPLACED");
  ASSERT_EQ(seen.size(), 3u);  // value, context, field number
  EXPECT_EQ(seen[0].str(), "x");
  EXPECT_TRUE(seen[1].sameRef(ctx));
  EXPECT_EQ(seen[2].asInt(), judged.nPos());
  // A domain that is neither a list nor a block gives NIL rather than true or false.
  EXPECT_TRUE(odd.inDomain(Item::integer(7)).isNil());
  // The virtual column answers false for NIL, a number and empty text alike.
  for (const Item& value : {Item(), Item::integer(1), Item::text("")})
    EXPECT_FALSE(virt.inDomain(value).asLogical());
}

// ---- indexes ---------------------------------------------------------------------------------

TEST_F(DictionaryTest, IndexAliasesNumbersFilesAndHandles) {
  tw::Table t = tw::Table::declare("parts");
  t.column("part_no", "C", 6);
  t.column("lname", "C", 10);
  t.column("fname", "C", 10);
  t.column("memo", "V");
  tw::Index primary = t.index(IndexDef::on({"part_no"}).asPrimary());
  tw::Index named = t.index(IndexDef::on({"lname"}).named("byName"));
  tw::Index third = t.index(IndexDef::on({"lname", "fname"}));
  EXPECT_EQ(primary.alias(), "PRIMARY");
  EXPECT_EQ(primary.nOrd(), 1);
  EXPECT_TRUE(primary.unique());
  // The index file name is the session directory, the upper-cased table name and ".K" with the
  // two-digit order number: K01 for order 1, K03 for order 3.
  EXPECT_EQ(primary.fileName(), sessionDir() + "PARTS.K01");
  EXPECT_EQ(named.alias(), "BYNAME");
  // With no name given, the alias is INDEX followed by the order number.
  EXPECT_EQ(third.alias(), "INDEX3");
  EXPECT_EQ(third.fileName(), sessionDir() + "PARTS.K03");
  EXPECT_FALSE(third.unique());
  EXPECT_TRUE(t.primaryKey().object().sameRef(primary.object()));
  // Index lookup by alias trims blanks and ignores case.
  EXPECT_TRUE(t.getIndex(" byname ").object().sameRef(named.object()));
  // Table, memo file, one file per index.
  EXPECT_EQ(t.handles(), 5);
  EXPECT_TRUE(codes().empty());
}

TEST_F(DictionaryTest, IndexDefinitionErrors) {
  tw::Table t = tw::Table::declare("cust");
  t.column("id", "C", 6);
  t.column("city", "C", 20);
  tw::Index first = t.index(IndexDef::on({"id"}).asPrimary());
  // A second primary key reports 914 but is still appended as order 2. The table's primary key
  // remains the first one.
  tw::Index second = t.index(IndexDef::on({"city"}).asPrimary());
  ASSERT_EQ(codes(), std::vector<int>{914});  // a second primary key: still appended
  EXPECT_EQ(errors.back().fileName, "CUST");
  EXPECT_EQ(second.nOrd(), 2);
  EXPECT_TRUE(t.primaryKey().object().sameRef(first.object()));

  errors.clear();
  // Giving both a column list and an expression reports 941. The error carries the table name in
  // operation and the index name as written, not upper-cased, in fileName.
  tw::Index both = t.index(IndexDef::on({"city"}).withExpression("UPPER(CITY)").named("both"));
  ASSERT_EQ(codes(), std::vector<int>{941});
  EXPECT_EQ(errors.back().operation, "CUST");
  EXPECT_EQ(errors.back().fileName, "both");
  EXPECT_FALSE(send(both.object(), "ISEXPR").asLogical());  // goes on as a column index
  EXPECT_EQ(both.expression(), "IF(DELETED(),'Z','A')+UPPER(CITY)");

  // An expression index declared primary: 942 is reported and the steps go on, so it is the
  // table's primary key, named PRIMARY and unique.
  tw::Table orders = tw::Table::declare("orders");
  orders.column("id", "C", 6);
  errors.clear();
  // Lower-case expression text is stored upper-cased, behind the same deleted-first prefix as
  // column keys.
  tw::Index exprPrimary = orders.index(IndexDef::onExpression("upper(id)").asPrimary());
  EXPECT_EQ(codes(), std::vector<int>{942});
  EXPECT_EQ(errors.back().operation, "ORDERS");
  EXPECT_EQ(exprPrimary.alias(), "PRIMARY");
  EXPECT_TRUE(exprPrimary.unique());
  EXPECT_TRUE(send(exprPrimary.object(), "ISEXPR").asLogical());
  EXPECT_EQ(exprPrimary.expression(), "IF(DELETED(),'Z','A')+UPPER(ID)");
  EXPECT_TRUE(orders.primaryKey().object().sameRef(exprPrimary.object()));

  errors.clear();
  // An unknown key column reports 907 with the column name upper-cased.
  t.index(IndexDef::on({"nowhere"}));
  ASSERT_EQ(codes(), std::vector<int>{907});
  EXPECT_EQ(errors.back().operation, "NOWHERE");

  errors.clear();
  // Failed lookups report errors too: 905 for a missing index, and 907 for a missing column from
  // both getColumn and colPos. They return NIL, a NIL object and 0.
  EXPECT_TRUE(t.getIndex("none").isNil());
  EXPECT_TRUE(t.getColumn("none").object().isNil());
  EXPECT_EQ(t.colPos("none"), 0);
  EXPECT_EQ(codes(), (std::vector<int>{905, 907, 907}));
}

// Every key starts with the deleted prefix, then one piece per column. Character gives
// UPPER(name), or the bare name when case-sensitive. Date gives DTOS(name), numeric gives
// STR(name,width,decimals) and logical gives IF(name,'T','F'). A descending column is wrapped in
// DESCEND.
TEST_F(DictionaryTest, KeyExpressionsOfEveryColumnType) {
  tw::Table t = tw::Table::declare("sales");
  t.column("city", "C", 20);
  t.column("date", "D");
  t.column("price", "N", 10, 2);
  t.column("paid", "L");
  t.column("notes", "V");
  tw::Column::declareVirtual(t, "calc", Item::block([](host::Args) { return Item(); }));
  struct Case {
    IndexDef def;
    const char* expected;
  } cases[] = {
      {IndexDef::on({"city", "date"}).withDescending({false, true}),
       "IF(DELETED(),'Z','A')+UPPER(CITY)+DESCEND(DTOS(DATE))"},
      {IndexDef::on({"price"}), "IF(DELETED(),'Z','A')+STR(PRICE,10,2)"},
      {IndexDef::on({"paid", "city"}).asCaseSensitive(),
       "IF(DELETED(),'Z','A')+IF(PAID,'T','F')+CITY"},
      {IndexDef::on({"price"}).withDescending({true}),
       "IF(DELETED(),'Z','A')+DESCEND(STR(PRICE,10,2))"},
      {IndexDef::onExpression("upper( city ) + dtos(date)"),
       "IF(DELETED(),'Z','A')+UPPER(CITY)+DTOS(DATE)"},
  };
  // No index here is primary, so the five cases become INDEX1 to INDEX5 in order.
  for (const Case& c : cases) {
    tw::Index i = t.index(c.def);
    SCOPED_TRACE(i.alias());
    EXPECT_EQ(i.expression(), c.expected);
    EXPECT_EQ(i.expression(true), "I" + std::string(c.expected));  // the IIF form
  }
  EXPECT_TRUE(codes().empty());
  // With the session's sign-aware numbers, TWIDXSTR takes STR's place.
  sendWith(db.object(), "_SPECIALNEG", Item::logical(true));
  // The flag is set back to false right after, so later indexes in this test use STR again.
  EXPECT_EQ(t.index(IndexDef::on({"price"})).expression(),
            "IF(DELETED(),'Z','A')+TWIDXSTR(PRICE,10,2)");
  sendWith(db.object(), "_SPECIALNEG", Item::logical(false));
  // Variable-length and virtual columns cannot be key columns: reported, no piece.
  tw::Index bad = t.index(IndexDef::on({"notes", "city", "calc"}));
  // The V column and the virtual column each report 906 and add nothing, so only CITY's piece is
  // left. The error's single argument is the index object itself.
  EXPECT_EQ(bad.expression(), "IF(DELETED(),'Z','A')+UPPER(CITY)");
  ASSERT_EQ(codes(), (std::vector<int>{906, 906}));
  EXPECT_EQ(errors.back().operation, "SALES");
  ASSERT_EQ(errors.back().args.length(), 1u);
  EXPECT_TRUE(errors.back().args.get(1).sameRef(bad.object()));
  // key: the column names, or the expression as stored (upper case, no blanks).
  EXPECT_EQ(t.getIndex("INDEX5").key().str(), "UPPER(CITY)+DTOS(DATE)");
  // INDEX1 was declared on city and date, so its key is the array of upper-cased column names.
  EXPECT_EQ(t.getIndex("INDEX1").key().get(2).str(), "DATE");
}

// format pads and upper-cases each given value to its column's width, character left-aligned and
// numeric right-aligned. Only as many columns as values are used.
TEST_F(DictionaryTest, FormatAndIncformatBuildKeysFromValues) {
  tw::Table t = tw::Table::declare("names");
  t.column("code", "C", 4);
  t.column("qty", "N", 5);
  tw::Index i = t.index(IndexDef::on({"code", "qty"}).asPrimary());
  EXPECT_EQ(i.format(Item::arrayOf({Item::text("ab")})), "AB  ");
  // "XA" padded to 4, then 12 right-aligned in 5, gives "XA" followed by five blanks and "12".
  EXPECT_EQ(i.format(Item::arrayOf({Item::text("xa"), Item::integer(12)})), "XA     12");
  // incformat formats the key, then raises its last character by one: "ABCA" becomes "ABCB".
  EXPECT_EQ(i.incformat(Item::arrayOf({Item::text("abcA")})), "ABCB");
  // "ab" formats to "AB" plus two blanks, and the last blank becomes "!", the next character after
  // a blank.
  EXPECT_EQ(i.incformat(Item::arrayOf({Item::text("ab")})), "AB !");
  EXPECT_EQ(i.incformat(Item::array(0)), "");
}

// Three indexes share the columns lname and fname. findIndex must skip the descending one and the
// case-sensitive one and return the plain one. It also upper-cases the caller's array in place.
TEST_F(DictionaryTest, FindIndexUpperCasesInPlaceAndWantsAPlainIndex) {
  tw::Table t = tw::Table::declare("people");
  for (const char* n : {"id", "lname", "fname"}) t.column(n, "C", 10);
  t.index(IndexDef::on({"id"}).asPrimary());
  t.index(IndexDef::on({"lname", "fname"}).withDescending({false, true}));
  t.index(IndexDef::on({"lname", "fname"}).asCaseSensitive());
  tw::Index plain = t.index(IndexDef::on({"lname", "fname"}));
  Item names = Item::arrayOf({Item::text("lname"), Item::text("fname")});
  EXPECT_TRUE(t.findIndex(names).object().sameRef(plain.object()));
  EXPECT_EQ(names.get(1).str(), "LNAME");
  EXPECT_EQ(names.get(2).str(), "FNAME");
  EXPECT_TRUE(t.findIndex(Item::arrayOf({Item::text("fname")})).isNil());
  // The column list must match the index's columns in full. A leading column alone finds nothing.
  EXPECT_TRUE(t.findIndex(Item::arrayOf({Item::text("lname")})).isNil());  // a prefix only
}

// engage adds an index for each autoincrement column that no existing index covers. A second
// engage adds nothing.
TEST_F(DictionaryTest, EngageGivesEveryAutoincrementColumnAnIndexOnce) {
  tw::Table t = tw::Table::declare("lines");
  t.column("invno", "C", 6);
  t.column(ColumnDef("serial").withAutoInc());
  // LINE counts within INVNO, so the index it needs is on (invno, line), which the primary key
  // already is.
  t.column(ColumnDef("line").withAutoInc().withIncBy("invno"));
  t.index(IndexDef::on({"invno", "line"}).asPrimary());
  t.engage();
  // LINE numbers within INVNO: the primary key serves; SERIAL gets an index of its own.
  ASSERT_EQ(t.get("aIndices").length(), 2u);
  // The index engage made for SERIAL is found by its single column, and it is not unique.
  tw::Index made = t.findIndex(Item::arrayOf({Item::text("serial")}));
  ASSERT_FALSE(made.isNil());
  EXPECT_FALSE(made.unique());
  EXPECT_TRUE(t.primaryKey().object().sameRef(t.getIndex("PRIMARY").object()));
  // A second engage leaves the count at 2, so no duplicate index is made.
  t.engage();
  EXPECT_EQ(t.get("aIndices").length(), 2u);

  tw::Table other = tw::Table::declare("other");
  other.column("grp", "C", 2);
  other.column(ColumnDef("seq").withAutoInc().withIncBy("grp"));
  other.engage();
  // With no index on (grp, seq), engage creates one for the incBy pair.
  EXPECT_FALSE(other.findIndex(Item::arrayOf({Item::text("grp"), Item::text("seq")})).isNil());
  EXPECT_TRUE(codes().empty());
}

// ---- tables ----------------------------------------------------------------------------------

TEST_F(DictionaryTest, DeclarationRulesOfTables) {
  // The file name is trimmed and upper-cased, and the alias defaults to it. The path defaults to
  // the session directory and transact to true. handles is 1 because there are no memo or index
  // files yet.
  tw::Table cust = tw::Table::declare(" cust ", "", "Customers");
  EXPECT_EQ(cust.filename(), "CUST");
  EXPECT_EQ(cust.alias(), "CUST");
  EXPECT_EQ(cust.path(), sessionDir());
  EXPECT_TRUE(cust.transact());
  EXPECT_EQ(cust.handles(), 1);
  EXPECT_TRUE(db.table("cust").sameRef(cust.object()));

  // The same file again: an object that is neither initialised nor registered.
  tw::Table again = tw::Table::declare("CUST", "other");
  // A second declaration of a file already registered is left uninitialised (aColumns NIL), and
  // the session still lists one table.
  EXPECT_TRUE(again.get("aColumns").isNil());
  EXPECT_EQ(send(db.object(), "ATABLES").length(), 1u);

  // A path in the name; an alias taken by another table is refused.
  tw::Table elsewhere = tw::Table::declare("c:\\data\\orders", "cust", "", false);
  // Reported with the clashing alias upper-cased. This object is also left unregistered.
  ASSERT_EQ(codes(), std::vector<int>{948});
  EXPECT_EQ(errors.back().operation, "CUST");
  EXPECT_TRUE(elsewhere.get("aColumns").isNil());
  EXPECT_EQ(send(db.object(), "ATABLES").length(), 1u);
  tw::Table orders = tw::Table::declare("c:\\data\\orders", "ord", "", false);
  EXPECT_EQ(orders.filename(), "ORDERS");
  // The path part of the name is upper-cased and kept with its trailing backslash. The fourth
  // argument, false, makes transact false.
  EXPECT_EQ(orders.path(), "C:\\DATA\\");
  EXPECT_EQ(orders.alias(), "ORD");
  EXPECT_FALSE(orders.transact());
  EXPECT_EQ(send(db.object(), "ATABLES").length(), 2u);
}

// A trigger as the table reads it: name and the three event flags.
Item makeTrigger(const std::string& name, bool onInsert, bool onUpdate, bool onDelete) {
  // Built once, on the first call, and reused by every later call.
  static const auto h = host::classkit::ClassBuilder("FAKETRIGGER", host::classkit::objectClass())
                            .var("name")
                            .var("onInsert")
                            .var("onUpdate")
                            .var("onDelete")
                            .build();
  Item t = host::classkit::instantiate(h);
  // Fills the four variables by position, in the order they were declared.
  t.put(1, Item::text(name));
  t.put(2, Item::logical(onInsert));
  t.put(3, Item::logical(onUpdate));
  t.put(4, Item::logical(onDelete));
  return t;
}

// Pre-triggers and post-triggers are kept in separate lists, each unique by name. Lookup trims and
// ignores case, and a missing name reports an error.
TEST_F(DictionaryTest, TriggersAreKeptByNamePerList) {
  tw::Table t = tw::Table::declare("cust");
  Item noway = makeTrigger("NOWAY", false, false, true);
  EXPECT_TRUE(sendWith(t.object(), "ADDPRETRIGGER", noway).asLogical());
  // The same name may be a post-trigger too, but not a second pre-trigger.
  EXPECT_TRUE(sendWith(t.object(), "ADDPOSTTRIGGER", makeTrigger("NOWAY", true, false, false)).asLogical());
  Item twin = makeTrigger("NOWAY", true, true, true);
  // A second pre-trigger named NOWAY is refused with 956. The error carries the name in operation
  // and the rejected trigger as its first argument.
  EXPECT_FALSE(sendWith(t.object(), "ADDPRETRIGGER", twin).asLogical());
  ASSERT_EQ(codes(), std::vector<int>{956});
  EXPECT_EQ(errors.back().operation, "NOWAY");
  EXPECT_TRUE(errors.back().args.get(1).sameRef(twin));
  // A trigger that fires on nothing is not added, without an error.
  EXPECT_FALSE(sendWith(t.object(), "ADDPRETRIGGER", makeTrigger("IDLE", false, false, false)).asLogical());
  // Only NOWAY is in the pre list: the duplicate and the idle trigger were both left out.
  EXPECT_EQ(t.get("aPreTrigs").length(), 1u);
  EXPECT_TRUE(sendWith(t.object(), "GETPRETRIGGER", Item::text(" noway ")).sameRef(noway));
  EXPECT_TRUE(sendWith(t.object(), "GETPOSTTRIGGER", Item::text("idle")).isNil());
  // 957 comes from the GETPOSTTRIGGER lookup of IDLE, which was never added. The refused idle
  // trigger itself reported nothing.
  EXPECT_EQ(codes(), (std::vector<int>{956, 957}));
}

}  // namespace
