// Message sends by name against direct C++ virtual calls doing the same work, in one run.
// Prints ns per call for each, their ratio, and the number of heap allocations made during the
// timed send loops (counted by replacing the global operator new; it must be 0).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "host/classkit/classkit.h"
#include "host/classkit/natives.h"
#include "host/item/item.h"

namespace {

size_t g_allocations = 0;  // operator new calls so far

}  // namespace

void* operator new(size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using host::Args;
using host::Frame;
using host::Item;
using namespace host::classkit;

constexpr int kCalls = 200'000;  // per round
constexpr int kRounds = 15;      // the fastest round counts: the machine may be busy

// The work both sides do: the sum of the arguments plus one.
int64_t work(const Item* args, size_t n) {
  int64_t sum = 1;
  for (size_t i = 0; i < n; ++i) sum += args[i].asInt();
  return sum;
}

struct Target {
  virtual ~Target() = default;
  virtual int64_t call(const Item* args, size_t n) = 0;
};
struct Concrete final : Target {
  int64_t call(const Item* args, size_t n) override { return work(args, n); }
};
// Kept behind a volatile pointer so that the compiler cannot devirtualise the calls.
Target* volatile g_target = nullptr;

void benchNative(Frame& f) {
  f.retInt(work(f.count() ? &f.item(1) : nullptr, static_cast<size_t>(f.count())));
}
TW_NATIVE("_TWBENCH01", benchNative);

ClassHandle benchClass() {
  auto method = [](Frame& f) {
    f.retInt(work(f.count() ? &f.item(1) : nullptr, static_cast<size_t>(f.count())));
  };
  return ClassBuilder("SendBench")
      .var("counter")
      .method("compute", method)
      .native("viaNative", "_TWBENCH01")
      .build();
}

using Clock = std::chrono::steady_clock;

double nsPerCall(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::nano>(end - start).count() / kCalls;
}

struct Result {
  double ns;
  size_t allocations;  // operator new calls during the timed loop
  int64_t checksum;    // keeps the loop's work observable
};

Result timeSends(const Item& obj, const char* message, Item* args, size_t n) {
  int64_t sum = 0;
  for (int i = 0; i < 1000; ++i) sum += send(obj, message, Args(args, n)).asInt();  // warm up
  Result r{1e300, 0, 0};
  for (int round = 0; round < kRounds; ++round) {
    size_t before = g_allocations;
    auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i) sum += send(obj, message, Args(args, n)).asInt();
    auto end = Clock::now();
    r.allocations += g_allocations - before;
    r.ns = std::min(r.ns, nsPerCall(start, end));
  }
  r.checksum = sum;
  return r;
}

Result timeVirtual(Item* args, size_t n) {
  int64_t sum = 0;
  Result r{1e300, 0, 0};
  for (int round = 0; round < kRounds; ++round) {
    size_t before = g_allocations;
    auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      Target* t = g_target;
      sum += t->call(args, n);
    }
    auto end = Clock::now();
    r.allocations += g_allocations - before;
    r.ns = std::min(r.ns, nsPerCall(start, end));
  }
  r.checksum = sum;
  return r;
}

void report(const char* what, const Result& send, const Result& direct) {
  std::printf("%-26s send %7.2f ns   virtual %6.2f ns   ratio %6.1f   allocations %zu\n", what,
              send.ns, direct.ns, send.ns / direct.ns, send.allocations);
}

}  // namespace

int main() {
  Concrete concrete;
  g_target = &concrete;
  Item obj = instantiate(benchClass());
  Item args[4] = {Item::integer(1), Item::integer(2), Item::integer(3), Item::integer(4)};

  size_t totalAllocations = 0;
  std::printf("message sends by name: fastest of %d rounds of %d calls\n", kRounds, kCalls);
  for (size_t n = 0; n <= 4; ++n) {
    std::string label = "method, " + std::to_string(n) + " argument(s)";
    Result s = timeSends(obj, "Compute", args, n);
    Result v = timeVirtual(args, n);
    report(label.c_str(), s, v);
    totalAllocations += s.allocations;
  }
  for (size_t n : {size_t{0}, size_t{2}}) {
    std::string label = "native, " + std::to_string(n) + " argument(s)";
    Result s = timeSends(obj, "VIANATIVE", args, n);
    Result v = timeVirtual(args, n);
    report(label.c_str(), s, v);
    totalAllocations += s.allocations;
  }
  Result get = timeSends(obj, "counter", args, 0);
  report("variable read", get, timeVirtual(args, 0));
  Result set = timeSends(obj, "_counter", args, 1);
  report("variable assign", set, timeVirtual(args, 1));
  totalAllocations += get.allocations + set.allocations;

  std::printf("heap allocations during timed sends: %zu\n", totalAllocations);
  if (get.checksum < 0) std::printf("unreachable\n");
  return totalAllocations == 0 ? 0 : 1;
}
