// A program that ends by QUIT or through a run-time error still writes out what an exclusively
// open table keeps in memory: the exit procedures close every work area.
#include <gtest/gtest.h>

#include "rdd_support.h"
#include "tests/support/child_process.h"

namespace rddtest {
namespace {

class ExitClose : public RddTest {};

TEST_F(ExitClose, TablesAreWrittenOutWhenTheProgramEndsEarly) {
  for (bool byError : {false, true}) {
    std::string path = file(byError ? "E.DBF" : "Q.DBF");
    Item st = Item::arrayOf({row("NAME", "C", 8)});
    ASSERT_TRUE(rdd::createTable(path, st));
    twtest::ChildResult r = twtest::runInChild([&] {
      char arg0[] = "child";
      char* argv[] = {arg0, nullptr};
      return err::run(1, argv, [&]() -> int {
        err::setErrorBlock(Item());  // the default handler: a run-time error ends the program
        rdd::use(path, "", true, rdd::OpenOptions{false, false});
        rdd::WorkArea* a = rdd::area(0);
        for (int i = 0; i < 3; ++i) {
          a->append();
          a->putField(1, Item::text("ROW"));
        }
        if (byError) {
          err::ErrorSpec zeroDivide;
          zeroDivide.genCode = err::kGenZeroDiv;
          zeroDivide.subCode = 1340;
          err::raise(zeroDivide);
        }
        err::quit(7);
      });
    }, 20, dir_);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.code, byError ? 1 : 7);
    ASSERT_TRUE(rdd::use(path, "", true, rdd::OpenOptions{true, true}));
    EXPECT_EQ(rdd::area(0)->lastRec(), 3u) << (byError ? "after a run-time error" : "after QUIT");
    rdd::closeArea(0);
  }
}

}  // namespace
}  // namespace rddtest
