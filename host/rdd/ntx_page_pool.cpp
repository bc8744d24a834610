// Slabs of page blocks.
#include "host/rdd/ntx_page_pool.h"

#include <sys/mman.h>

#include <cstddef>
#include <mutex>
#include <new>

namespace host::rdd::ntx {
namespace {

class BlockPool {
 public:
  // Room for a page with its shared-pointer bookkeeping in one block.
  static constexpr size_t kPayload = kPageSize + 64;
  static constexpr size_t kBlocksPerSlab = 240;  // a slab of about 256 KiB

  void* take(size_t size) {
    if (size > kPayload) return ::operator new(size);
    std::lock_guard<std::mutex> hold(mutex_);
    if (!avail_) addSlab();
    Slab* s = avail_;
    Block* b = s->free;
    s->free = b->next;
    ++s->live;
    ++inUse_;
    if (!s->free) unlinkAvail(s);
    b->slab = s;
    return b->payload;
  }

  void give(void* p, size_t size) noexcept {
    if (size > kPayload) {
      ::operator delete(p);
      return;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    Block* b = reinterpret_cast<Block*>(static_cast<std::byte*>(p) - offsetof(Block, payload));
    Slab* s = b->slab;
    bool wasFull = !s->free;
    b->next = s->free;
    s->free = b;
    --s->live;
    --inUse_;
    if (wasFull) pushAvail(s);
    // An empty slab goes back unless it is the only one with room left.
    if (s->live == 0 && (s->prev || s->next)) {
      unlinkAvail(s);
      --slabs_;
      s->~Slab();
      ::munmap(s, sizeof(Slab));
    }
  }

  PagePoolStats stats() {
    std::lock_guard<std::mutex> hold(mutex_);
    return PagePoolStats{inUse_, slabs_};
  }

 private:
  struct Slab;
  struct alignas(16) Block {
    union {
      Slab* slab;   // while handed out
      Block* next;  // while free
    };
    alignas(16) std::byte payload[kPayload];
  };
  struct Slab {
    Block* free = nullptr;
    size_t live = 0;
    Slab* prev = nullptr;  // among the slabs with a free block
    Slab* next = nullptr;
    Block blocks[kBlocksPerSlab];
  };

  // Slabs are mapped with their memory filled in at once: one system call instead of a page
  // fault for every 4 KiB touched.
  void addSlab() {
    void* raw = ::mmap(nullptr, sizeof(Slab), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    Slab* s = new (raw) Slab;
    for (size_t i = kBlocksPerSlab; i-- > 0;) {
      s->blocks[i].next = s->free;
      s->free = &s->blocks[i];
    }
    ++slabs_;
    pushAvail(s);
  }
  void pushAvail(Slab* s) {
    s->prev = nullptr;
    s->next = avail_;
    if (avail_) avail_->prev = s;
    avail_ = s;
  }
  void unlinkAvail(Slab* s) {
    if (s->prev) s->prev->next = s->next;
    else avail_ = s->next;
    if (s->next) s->next->prev = s->prev;
    s->prev = s->next = nullptr;
  }

  std::mutex mutex_;
  Slab* avail_ = nullptr;  // slabs with at least one free block
  size_t inUse_ = 0;
  size_t slabs_ = 0;
};

// Never destroyed: pages may be released by other objects' destructors at exit.
BlockPool& pool() {
  static BlockPool* p = new BlockPool;
  return *p;
}

template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() noexcept = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(pool().take(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { pool().give(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace

std::shared_ptr<PageBytes> newPage() {
#if defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer every page is its own heap block, so that a read or write
  // past a page's end is caught.
  return std::make_shared_for_overwrite<PageBytes>();
#else
  return std::allocate_shared_for_overwrite<PageBytes>(PoolAllocator<PageBytes>{});
#endif
}

PagePoolStats pagePoolStats() { return pool().stats(); }

}  // namespace host::rdd::ntx
