// Memory for index pages.  A cache that holds tens of thousands of pages, and lets them go one
// at a time, would otherwise make one general heap allocation per page read, each searching a
// heap that the rest of the program has cut into small pieces.  Pages come instead from slabs
// of equal blocks: taking and giving back a block is a few pointer moves, and a slab whose
// blocks are all free goes back to the heap (one empty slab is kept for the next pages).
#pragma once

#include <memory>

#include "host/rdd/ntx_page.h"

namespace host::rdd::ntx {

// A new page for the caller to fill (its bytes are not cleared), with its reference count in
// the same block.
std::shared_ptr<PageBytes> newPage();

// Pages handed out and not yet released, and slabs held (for tests).
struct PagePoolStats {
  size_t pagesInUse = 0;
  size_t slabs = 0;
};
PagePoolStats pagePoolStats();

}  // namespace host::rdd::ntx
