// The `format` method of indexes, bound to _TWIDX001 as the index classes bind it, over small
// index, table and column objects, with a fake session that records the errors sent to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/classkit/classkit.h"
#include "host/classkit/natives.h"
#include "host/item/dates.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/column_descriptor.h"
#include "native/keys/index_keys.h"

namespace {

using host::Item;
namespace ck = host::classkit;

// Arguments of every "ERROR" the fake session received.
std::vector<std::vector<Item>>& errorsSent() {
  // A function-local static, so every test shares one list; SetUp clears it.
  static std::vector<std::vector<Item>> sent;
  return sent;
}

// Built once: a class whose ERROR class method records its arguments and raises nothing.
ck::ClassHandle fakeSessionClass() {
  static ck::ClassHandle h = ck::ClassBuilder("KEYSTSTDB")
                                 .classMethod("ERROR",
                                              [](host::Frame& f) {
                                                std::vector<Item> args;
                                                for (int i = 1; i <= f.count(); ++i)
                                                  args.push_back(f.item(i));
                                                errorsSent().push_back(args);
                                              })
                                 .build();
  return h;
}

ck::ClassHandle indexClass() {
  static ck::ClassHandle h = [] {
    ck::ClassBuilder b("KEYSTSTIDX");
    // Gives the class exactly as many instance variables as the index layout names, so that put
    // with tw::idx indexes lines up, and binds FORMAT to the native under test.
    for (int i = 1; i <= tw::idx::kVarCount; ++i) b.var("V" + std::to_string(i));
    b.native("FORMAT", "_TWIDX001");
    return b.build();
  }();
  return h;
}

Item column(char type, int width, int decimals) {
  // A column is an array of the column layout in which only twk_data is filled, holding the
  // encoded descriptor.
  Item c = Item::array(tw::col::kVarCount);
  tw::keys::ColumnDescriptor d;
  d.type = type;
  d.width = static_cast<uint16_t>(width);
  d.decimals = static_cast<uint16_t>(decimals);
  c.put(tw::col::twk_data, Item::text(tw::keys::encodeColumnDescriptor(d)));
  return c;
}

// A table of columns NAME C(4), AMOUNT N(8,2), BORN D, ACTIVE L and an index over
// AMOUNT, NAME (descending), BORN, ACTIVE: key columns are given by column number.
class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tw::access::resetSessionForTesting();
    // SYSHANDLE points the session at the fake class, so errors raised by format land in
    // errorsSent.
    host::callNativeWith("SYSHANDLE", Item::integer(fakeSessionClass()));
    errorsSent().clear();
    // Numbers render as STR would in every test here.
    tw::keys::setNegativeKeys(false);
    table_ = Item::array(tw::tbl::kVarCount);
    table_.put(tw::tbl::aColumns, Item::arrayOf({column('C', 4, 0), column('N', 8, 2),
                                                 column('D', 8, 0), column('L', 1, 0)}));
    index_ = ck::instantiate(indexClass());
    index_.put(tw::idx::oTable, table_);
    // Key column 1 is AMOUNT (column 2), then NAME, BORN and ACTIVE. aOrder marks only NAME as
    // descending, and lCaseSens false upper-cases text.
    index_.put(tw::idx::aColPos, Item::arrayOf({Item::integer(2), Item::integer(1),
                                                Item::integer(3), Item::integer(4)}));
    index_.put(tw::idx::aOrder, Item::arrayOf({Item::logical(false), Item::logical(true),
                                               Item::logical(false), Item::logical(false)}));
    index_.put(tw::idx::lCaseSens, Item::logical(false));
  }
  void TearDown() override {
    table_ = Item();
    index_ = Item();
    tw::access::resetSessionForTesting();
  }

  Item format(std::initializer_list<Item> values) {
    // The values travel as a single array argument.
    return ck::sendWith(index_, "format", Item::arrayOf(values));
  }

  Item table_;
  Item index_;
};

std::string negated(std::string s) {
  // Each nonzero byte b becomes 256 - b and zero bytes stay, matching how descending segments
  // appear in the expected keys; for example 'A' (65) becomes 191.
  for (char& c : s) {
    if (c != 0) c = static_cast<char>(256 - static_cast<unsigned char>(c));
  }
  return s;
}

TEST_F(FormatTest, BuildsTheKeyOfTheLeadingColumns) {
  int32_t born = host::julianFromYmd(1961, 8, 4);
  EXPECT_EQ(format({}).str(), "");
  // 12.5 in AMOUNT N(8,2) renders as eight characters with two decimals.
  EXPECT_EQ(format({Item::number(12.5)}).str(), "   12.50");
  // 3 becomes 3.00 in N(8,2); 'ab' becomes AB, padded to four and negated as a descending segment.
  EXPECT_EQ(format({Item::integer(3), Item::text("ab")}).str(), "    3.00" + negated("AB  "));
  EXPECT_EQ(format({Item::integer(3), Item::text("ab"), Item::date(born), Item::logical(true)}).str(),
            "    3.00" + negated("AB  ") + "19610804T");
  // NIL contributes nothing: the date moves left.
  EXPECT_EQ(format({Item::integer(3), Item(), Item::date(born)}).str(), "    3.0019610804");
  EXPECT_TRUE(errorsSent().empty());
}

TEST_F(FormatTest, CaseSensitiveIndexKeepsCase) {
  // All columns are ascending, so NAME is no longer negated and its case depends on lCaseSens
  // alone.
  index_.put(tw::idx::aOrder, Item::arrayOf({Item::logical(false), Item::logical(false),
                                             Item::logical(false), Item::logical(false)}));
  EXPECT_EQ(format({Item::integer(1), Item::text("ab")}).str(), "    1.00AB  ");
  index_.put(tw::idx::lCaseSens, Item::logical(true));
  EXPECT_EQ(format({Item::integer(1), Item::text("ab")}).str(), "    1.00ab  ");
}

TEST_F(FormatTest, OneValueTooManyReports936AndAnswersEmptyText) {
  // Five values for four key columns: format reports error 936 to the session with three NIL
  // arguments and answers empty text, not NIL.
  Item r = format({Item::integer(1), Item::text("a"), Item::date(0), Item::logical(false),
                   Item::integer(5)});
  EXPECT_TRUE(r.isText());
  EXPECT_EQ(r.str(), "");
  ASSERT_EQ(errorsSent().size(), 1u);
  const std::vector<Item>& args = errorsSent()[0];
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0].asInt(), 936);
  EXPECT_TRUE(args[1].isNil());
  EXPECT_TRUE(args[2].isNil());
  EXPECT_TRUE(args[3].isNil());
}

TEST_F(FormatTest, WrongCallsAnswerNil) {
  // No argument, a non-array argument, and two arrays each answer NIL without reporting any error.
  EXPECT_TRUE(ck::sendWith(index_, "format").isNil());
  EXPECT_TRUE(ck::sendWith(index_, "format", Item::text("x")).isNil());
  EXPECT_TRUE(ck::sendWith(index_, "format", Item::array(0), Item::array(0)).isNil());
  EXPECT_TRUE(errorsSent().empty());
}

}  // namespace
