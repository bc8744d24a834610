#include "host/item/gc.h"

namespace host {

namespace {

struct Registry {
  Container* first = nullptr;  // intrusive list of every live container
  size_t tracked = 0;
  size_t sinceCollect = 0;  // containers made since the last collection
  bool collecting = false;
};

// Collect when the young generation is as large as this or as the live set, whichever is more:
// amortised linear cost, and memory that stays within a small factor of what is reachable.
constexpr size_t kMinCollectThreshold = 20000;

// Never destroyed, so containers freed during static destruction still find it.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

Container::Container() { Collector::track(this); }
Container::~Container() { Collector::untrack(this); }

void ArrayData::traverse(const std::function<void(const Item&)>& visit) const {
  for (const Item& e : elements) visit(e);
}

void ArrayData::clearItems() {
  std::vector<Item> doomed;
  doomed.swap(elements);
}

void BlockData::traverse(const std::function<void(const Item&)>& visit) const {
  for (const Item& e : captured) visit(e);
}

void BlockData::clearItems() {
  std::vector<Item> doomed;
  doomed.swap(captured);
  fn = nullptr;  // a lambda may hold items of its own through captured state
}

void Collector::track(Container* c) {
  Registry& r = registry();
  c->prev_ = nullptr;
  c->next_ = r.first;
  if (r.first) r.first->prev_ = c;
  r.first = c;
  ++r.tracked;
  ++r.sinceCollect;
}

void Collector::untrack(Container* c) {
  Registry& r = registry();
  if (c->prev_) c->prev_->next_ = c->next_;
  else r.first = c->next_;
  if (c->next_) c->next_->prev_ = c->prev_;
  c->prev_ = c->next_ = nullptr;
  --r.tracked;
}

size_t Collector::liveArrays() {
  size_t n = 0;
  for (Container* c = registry().first; c; c = c->next_)
    if (dynamic_cast<ArrayData*>(c)) ++n;
  return n;
}

size_t Collector::liveBlocks() {
  size_t n = 0;
  for (Container* c = registry().first; c; c = c->next_)
    if (dynamic_cast<BlockData*>(c)) ++n;
  return n;
}

void Collector::maybeCollect() {
  Registry& r = registry();
  if (r.collecting) return;
  size_t threshold = r.tracked > kMinCollectThreshold ? r.tracked : kMinCollectThreshold;
  if (r.sinceCollect >= threshold) collect();
}

namespace {
Container* containerOf(const Item& it) {
  if (ArrayData* a = it.arrayData()) return a;
  if (BlockData* b = it.blockData()) return b;
  return nullptr;
}
}  // namespace

size_t Collector::collect() {
  Registry& r = registry();
  if (r.collecting) return 0;
  r.collecting = true;
  r.sinceCollect = 0;

  // 1. Start from the full reference count of every container.
  for (Container* c = r.first; c; c = c->next_) {
    c->gcRefs_ = c->refs;
    c->gcReachable_ = false;
  }
  // 2. Subtract the references that come from inside tracked containers.
  for (Container* c = r.first; c; c = c->next_) {
    c->traverse([](const Item& e) {
      if (Container* t = containerOf(e)) --t->gcRefs_;
    });
  }
  // 3. Whatever still has references is held from outside; mark all it reaches.
  std::vector<Container*> work;
  for (Container* c = r.first; c; c = c->next_)
    if (c->gcRefs_ > 0) {
      c->gcReachable_ = true;
      work.push_back(c);
    }
  while (!work.empty()) {
    Container* c = work.back();
    work.pop_back();
    c->traverse([&work](const Item& e) {
      Container* t = containerOf(e);
      if (t && !t->gcReachable_) {
        t->gcReachable_ = true;
        work.push_back(t);
      }
    });
  }
  // 4. The rest is garbage: hold each one, clear their items, then let go.
  std::vector<Container*> garbage;
  for (Container* c = r.first; c; c = c->next_)
    if (!c->gcReachable_) garbage.push_back(c);
  for (Container* c : garbage) ++c->refs;
  for (Container* c : garbage) c->clearItems();
  size_t freed = garbage.size();
  for (Container* c : garbage)
    if (--c->refs == 0) delete c;
  r.collecting = false;
  return freed;
}

}  // namespace host
