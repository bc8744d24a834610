// Heap containers of items and their memory management.  Arrays (and objects, which are arrays
// with a class handle) and code blocks are reference counted; because containers may refer to
// each other in cycles, a cycle collector without stack scanning runs now and then: it counts,
// for every tracked container, the references that come from inside other tracked containers;
// a container with more references than that is held from outside (an Item on the C++ side),
// and whatever cannot be reached from such a container is garbage and is cleared.
//
// This file does not own the values themselves (item.h) nor class semantics (host/classkit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/item/item.h"

namespace host {

// Base of every tracked container.  Not copyable: it is shared through Items only.
class Container {
 public:
  Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
  virtual ~Container();

  // Calls visit on every item this container holds.
  virtual void traverse(const std::function<void(const Item&)>& visit) const = 0;
  // Drops every item this container holds (breaks cycles of garbage).
  virtual void clearItems() = 0;

  uint32_t refs = 0;  // references from Items

 private:
  friend class Collector;
  Container* prev_ = nullptr;  // intrusive list of all live containers
  Container* next_ = nullptr;
  int64_t gcRefs_ = 0;         // scratch count during a collection
  bool gcReachable_ = false;
};

class ArrayData final : public Container {
 public:
  explicit ArrayData(size_t n) : elements(n) {}
  void traverse(const std::function<void(const Item&)>& visit) const override;
  void clearItems() override;

  std::vector<Item> elements;
  uint16_t classHandle = 0;  // 0 = plain array; otherwise the object's class (host/classkit)
};

class BlockData final : public Container {
 public:
  BlockData(BlockFn f, std::vector<Item> c, std::string src)
      : fn(std::move(f)), captured(std::move(c)), source(std::move(src)) {}
  void traverse(const std::function<void(const Item&)>& visit) const override;
  void clearItems() override;

  BlockFn fn;
  std::vector<Item> captured;  // items the block keeps alive
  std::string source;          // the block's text when compiled from text, else empty
};

// The cycle collector.  Collections run automatically after enough new containers; tests and
// long-running loops may also call collect() directly.
class Collector {
 public:
  // Frees every group of containers that is unreachable from outside; returns how many it freed.
  static size_t collect();
  // Live containers of each kind (for leak tests).
  static size_t liveArrays();
  static size_t liveBlocks();

  // Internal: called by the containers.
  static void track(Container* c);
  static void untrack(Container* c);
  static void maybeCollect();
};

}  // namespace host

// Items' inline copying, releasing and element access, which need the containers above.
#include "host/item/item_inline.h"
