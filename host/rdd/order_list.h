// The order list of a work area: up to 15 open NTX indexes, each with its key expression and
// FOR condition compiled for the area, and the controlling order.  It turns key values into
// key bytes (text as is, numbers in the order-preserving numeric form, dates as YYYYMMDD,
// logicals as T/F) and computes the keys of the area's current record.  The B-tree is the NTX
// engine's (ntx_file.h); when keys are computed and which record is current is the work area's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/item/item.h"
#include "host/rdd/direct_key.h"
#include "host/rdd/ntx_file.h"

namespace host::rdd {

inline constexpr int kMaxOrders = 15;  // indexes a work area can hold open

// One open index.
struct Order {
  std::unique_ptr<NtxFile> file;
  Item keyBlock;        // key expression as a block (compiled for the area)
  Item forBlock;        // FOR condition as a block; NIL when the index has none
  char keyType = 'C';   // type of the key expression's value: C N D L
  // The key computed from the record's bytes (direct_key.h), when the key expression has one
  // of the common shapes and keyBlock was compiled from the file's key text.
  std::optional<DirectKey> direct;
};

// Hands an index engine failure to the error block by what failed: a write as the write
// error, a read (or the semaphore not had in time) as the read error, a new file that cannot
// be made or put in place as the create error, each with its DOS code and the problem; a
// malformed file as corruption naming the file and what is wrong.
void raiseIndexError(const NtxError& e);

class OrderList {
 public:
  OrderList() = default;
  OrderList(const OrderList&) = delete;
  OrderList& operator=(const OrderList&) = delete;

  int count() const { return static_cast<int>(orders_.size()); }
  // Order n (1-based).  REQUIRES: 1 <= n <= count().  Valid until the list changes.
  Order& at(int n) { return *orders_[n - 1]; }
  const Order& at(int n) const { return *orders_[n - 1]; }
  int controlling() const { return controlling_; }
  void setControlling(int n) { controlling_ = (n >= 1 && n <= count()) ? n : 0; }
  Order* current() { return controlling_ ? &at(controlling_) : nullptr; }

  // Adds an order (the first one becomes controlling).  REQUIRES: count() < kMaxOrders.
  void add(std::unique_ptr<Order> order);
  void clear();
  // Closes order n and takes it out of the list; the controlling order follows its index
  // (natural order when it was n).
  void remove(int n);
  // Replaces order n's file (after a rebuild).
  void replaceFile(int n, std::unique_ptr<NtxFile> file) { orders_[n - 1]->file = std::move(file); }

  // The key bytes of a key value for an index of this type, size and decimals; nullopt when
  // the value's kind cannot be a key.
  static std::optional<std::string> keyBytes(const Item& value, char keyType, int keySize,
                                             int keyDecimals);
  // The key of the area's current record (its bytes: `record`) in order o, or nullopt when the
  // FOR condition leaves the record out.  Evaluates the blocks where the direct key cannot
  // serve; REQUIRES: the area is selected (blocks not compiled for the area read the selected
  // one).
  static std::optional<std::string> recordKey(const Order& o, const uint8_t* record);
  // The key of the current record in order o ignoring its FOR condition (where the record
  // would stand in the order).
  static std::optional<std::string> rawKey(const Order& o, const uint8_t* record);
  // The key bytes to seek for `value` in order o: a text is a prefix (cut at the key size);
  // other kinds are converted as keys are.
  static std::optional<std::string> seekBytes(const Order& o, const Item& value);

 private:
  std::vector<std::unique_ptr<Order>> orders_;
  int controlling_ = 0;  // 0 = natural order
};

}  // namespace host::rdd
