#include "native/ntx/ntx_position.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/dos/little_endian.h"
#include "host/rdd/ntx_format.h"
#include "host/rdd/order_list.h"
#include "host/rdd/work_areas.h"

namespace tw::ntx {

namespace {

namespace fmt = host::rdd::ntx;
using host::dos::rd16;
using host::dos::rd32;

constexpr uint32_t kPageBytes = fmt::kPageSize;
constexpr uint32_t kHeaderBytes = fmt::kHdrRoot + 4;  // what is read of the header: up to the root

// One walk: counts keys in order until the target is met.
class Walk {
 public:
  enum class Goal { PositionOfRecord, RecordAtPosition };
  Walk(int handle, Goal goal, uint32_t target) : handle_(handle), goal_(goal), target_(target) {}

  uint32_t run() {
    uint8_t header[kHeaderBytes];
    if (host::dos::seek(handle_, 0, host::dos::kSeekSet) != 0) return 0;
    if (host::dos::read(handle_, header, kHeaderBytes) < kHeaderBytes) return 0;
    page(rd32(header + fmt::kHdrRoot));
    return result_;
  }

 private:
  // Visits the page at `offset` in key order.  A page that cannot be read, or that is not a
  // sound page, is skipped with everything below it.  Each page is visited once, so a damaged
  // file whose child pointers form a loop cannot make the walk run forever.
  void page(uint32_t offset) {
    if (offset % kPageBytes != 0 || !visited_.insert(offset).second) return;
    std::vector<uint8_t> buf(kPageBytes);
    if (host::dos::seek(handle_, offset, host::dos::kSeekSet) != int64_t(offset)) return;
    if (host::dos::read(handle_, buf.data(), kPageBytes) < kPageBytes) return;
    const uint8_t* p = buf.data();
    uint32_t k = rd16(p);
    if (2 + 2 * (k + 1) > kPageBytes) return;  // more keys than a page can hold
    for (uint32_t i = 0; i <= k && !found_; ++i) {
      uint32_t at = rd16(p + 2 + 2 * i);
      if (at + fmt::kItemOverhead > kPageBytes) return;
      uint32_t child = rd32(p + at + fmt::kItemChild);
      if (child != 0) page(child);
      if (found_ || i == k) break;  // the last entry carries only the rightmost child
      ++count_;
      uint32_t recNo = rd32(p + at + fmt::kItemRecno);
      if (goal_ == Goal::PositionOfRecord ? recNo == target_ : count_ == target_) {
        result_ = goal_ == Goal::PositionOfRecord ? count_ : recNo;
        found_ = true;
      }
    }
  }

  int handle_;
  Goal goal_;
  uint32_t target_;
  uint32_t count_ = 0;   // keys counted so far
  uint32_t result_ = 0;
  bool found_ = false;
  std::unordered_set<uint32_t> visited_;  // pages already walked
};

uint32_t walk(int handle, Walk::Goal goal, uint32_t target) {
  if (handle < 0) return 0;
  int64_t saved = host::dos::seek(handle, 0, host::dos::kSeekCur);
  uint32_t result = Walk(handle, goal, target).run();
  if (saved >= 0) host::dos::seek(handle, saved, host::dos::kSeekSet);
  return result;
}

}  // namespace

uint32_t positionOfRecord(int handle, uint32_t recNo) {
  return walk(handle, Walk::Goal::PositionOfRecord, recNo);
}

uint32_t recordAtPosition(int handle, uint32_t position) {
  return walk(handle, Walk::Goal::RecordAtPosition, position);
}

namespace {

// Common frame of NTXPOS and NTXREC: -1 for wrong arguments, 0 without an index at that order.
template <uint32_t (*Fn)(int, uint32_t)>
void positionNative(host::Frame& f) {
  if (f.count() != 2 || !f.item(1).isNumeric() || !f.item(2).isNumeric()) return f.retInt(-1);
  int order = f.i32(1);
  host::rdd::WorkArea* wa = host::rdd::area(0);
  if (order < 1 || order > host::rdd::kMaxOrders || wa == nullptr) return f.retInt(0);
  f.retInt(Fn(wa->indexHandle(order), static_cast<uint32_t>(f.i32(2))));
}

}  // namespace

TW_NATIVE("NTXPOS", positionNative<positionOfRecord>);
TW_NATIVE("NTXREC", positionNative<recordAtPosition>);

}  // namespace tw::ntx
