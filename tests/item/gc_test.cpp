#include <gtest/gtest.h>

#include "host/item/gc.h"
#include "host/item/item.h"

namespace {

using host::Collector;
using host::Item;

// An application makes and drops object graphs with cycles for as long as it runs: memory must
// stay flat.  Two shapes: an array holding an array that holds it, and two arrays holding each
// other through a block.
TEST(Collector, CyclesOfHundredThousandGraphsAreFreed) {
  Collector::collect();
  const size_t before = Collector::liveArrays();
  for (int i = 0; i < 100000; ++i) {
    Item obj = Item::array(3);
    Item inner = Item::array(1);
    inner.put(1, obj);
    obj.put(1, inner);
    Item a = Item::array(1), b = Item::array(1);
    a.put(1, b);
    b.put(1, Item::block([](host::Args) { return Item(); }, {a}));
  }
  Collector::collect();
  EXPECT_EQ(Collector::liveArrays(), before);
  EXPECT_EQ(Collector::liveBlocks(), 0u);
}

TEST(Collector, ReachableContainersSurvive) {
  Item root = Item::array(1);
  {
    Item child = Item::array(1);
    child.put(1, root);  // cycle through root, which is held from here
    root.put(1, child);
  }
  Collector::collect();
  ASSERT_TRUE(root.get(1).isArray());
  EXPECT_TRUE(root.get(1).get(1).sameRef(root));
  root.put(1, Item());
}

TEST(Collector, SelfContainingArray) {
  Collector::collect();
  const size_t before = Collector::liveArrays();
  {
    Item a = Item::array(1);
    a.put(1, a);
  }
  EXPECT_EQ(Collector::liveArrays(), before + 1);
  EXPECT_EQ(Collector::collect(), 1u);
  EXPECT_EQ(Collector::liveArrays(), before);
}

}  // namespace
