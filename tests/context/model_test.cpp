// Contexts against a model: several contexts on one table (record order, each index, a scope, a
// filter, distinct mode) interleave random moves, seeks and moves by position and number with
// appends and deletes made through the driver behind their backs.  After every step the context
// that moved is compared with an in-memory model of the same rows: its record, its boundary
// flags, its position and the values its cells load.  Seeded; a failure names its seed, and
// TW_MODEL_SEEDS=a-b runs other seeds.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/item/numtext.h"
#include "tests/context/context_fixture.h"

namespace {

using namespace contexttest;
namespace ctx = tw::ctx;

enum class Kind { natural, byCode, byName, byQty, scoped, filtered, distinct };
constexpr Kind kKinds[] = {Kind::natural, Kind::byCode,   Kind::byName,  Kind::byQty,
                           Kind::scoped,  Kind::filtered, Kind::distinct};
constexpr std::string_view kScope = "B";  // the scoped context shows names beginning with B
const char* const kNames[] = {"ann", "al", "bea", "bob", "bo", "bob", "cy", "dan", "Bo"};

std::string upperPadded(std::string_view s, size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

struct Row {
  std::string code, name;
  int qty = 0;
  bool deleted = false;
};

// The rows as the driver holds them, and what each kind of context shows of them.
struct Model {
  std::vector<Row> rows;  // record n is rows[n - 1]

  uint32_t lastRec() const { return static_cast<uint32_t>(rows.size()); }
  const Row& row(uint32_t r) const { return rows[r - 1]; }

  static std::string key(Kind k, const Row& r) {
    switch (k) {
      case Kind::byCode:
      case Kind::filtered: return upperPadded(r.code, 4);
      case Kind::byQty: return host::numToText(static_cast<int64_t>(r.qty), 5, 0);
      default: return upperPadded(r.name, 10);
    }
  }
  // Every key of the kind's index with its marker, in index order: (key, record).
  std::vector<std::pair<std::string, uint32_t>> entries(Kind k) const {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (uint32_t r = 1; r <= lastRec(); ++r)
      out.push_back({(row(r).deleted ? "Z" : "A") + key(k, row(r)), r});
    std::sort(out.begin(), out.end());
    return out;
  }
  bool shows(Kind k, uint32_t r) const {
    const Row& x = row(r);
    if (k == Kind::natural) return true;
    if (x.deleted) return false;
    if (k == Kind::scoped) return key(k, x).compare(0, kScope.size(), kScope) == 0;
    if (k == Kind::filtered) return x.qty % 2 == 0;
    return true;
  }
  // The records a context of the kind shows, in its order.
  std::vector<uint32_t> visible(Kind k) const {
    std::vector<uint32_t> out;
    if (k == Kind::natural) {
      for (uint32_t r = 1; r <= lastRec(); ++r) out.push_back(r);
      return out;
    }
    for (const auto& e : entries(k))
      if (shows(k, e.second)) out.push_back(e.second);
    return out;
  }
  uint32_t liveCount() const {
    return static_cast<uint32_t>(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return !r.deleted; }));
  }
};

// What the model expects of one context.
struct Expect {
  uint32_t recno = 0;
  bool atTop = false, atBot = false;
  bool trusted = true;  // logicalPos is exact whenever posInvalid is false
};

class ModelTest : public ContextTest {
 protected:
  struct Subject {
    Kind kind;
    Context context;
    Expect expect;
  };

  void run(uint32_t seed, int steps) {
    rng.seed(seed);
    model = Model();
    std::vector<Person> initial;
    for (int i = 0; i < 12; ++i) initial.push_back(freshPerson());
    t = people(initial);
    subjects.clear();
    for (Kind k : kKinds) subjects.push_back(Subject{k, open(k), {}});
    for (Subject& s : subjects) {
      top(s);
      if (!check(s, "start")) return;
    }
    for (int step = 0; step < steps; ++step) {
      const int what = pick(100);
      if (what < 6) {
        append(t, freshPerson());
        afterDataChange();
      } else if (what < 10) {
        deleteOne();
        afterDataChange();
      } else {
        Subject& s = subjects[pick(static_cast<int>(subjects.size()))];
        SCOPED_TRACE("step " + std::to_string(step) + ", context kind " +
                     std::to_string(static_cast<int>(s.kind)));
        std::string op = move(s);
        if (!check(s, "step " + std::to_string(step) + ": " + op)) return;
      }
      if (step % 25 == 0)
        for (Subject& s : subjects)
          if (!check(s, "sweep " + std::to_string(step))) return;
    }
  }

 private:
  Context open(Kind k) {
    switch (k) {
      case Kind::natural: return Context::open(t).natural();
      case Kind::byCode: return Context::open(t);
      case Kind::byName: return Context::open(t, "byname");
      case Kind::byQty: return Context::open(t, "byqty");
      case Kind::scoped: {
        Context c = Context::open(t, "byname");
        c.setScope(Item::text(kScope));
        return c;
      }
      case Kind::filtered: {
        Context c = Context::open(t);
        c.setFilter(Item::block([](host::Args) {
          return Item::logical(host::rdd::area()->getField(3).asInt() % 2 == 0);
        }));
        return c;
      }
      case Kind::distinct: return Context::open(t, "byname").setDistinct();
    }
    return Context(Item());
  }

  int pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }

  Person freshPerson() {
    Person p;
    do {
      p.code.clear();
      for (int i = 0; i < 3; ++i) p.code += static_cast<char>('A' + pick(8));
    } while (std::any_of(model.rows.begin(), model.rows.end(),
                         [&](const Row& r) { return upperPadded(r.code, 4) == upperPadded(p.code, 4); }));
    p.name = kNames[pick(std::size(kNames))];
    p.qty = pick(100);
    model.rows.push_back(Row{p.code, p.name, p.qty, false});
    return p;
  }

  void deleteOne() {
    std::vector<uint32_t> live;
    for (uint32_t r = 1; r <= model.lastRec(); ++r)
      if (!model.row(r).deleted) live.push_back(r);
    if (live.empty()) return;
    const uint32_t r = live[pick(static_cast<int>(live.size()))];
    model.rows[r - 1].deleted = true;
    remove(t, r);
  }

  // Positions are not refreshed by changes made behind a context's back; a context whose record
  // left it is put back on its first record.
  void afterDataChange() {
    for (Subject& s : subjects) {
      s.expect.trusted = false;
      const uint32_t r = s.expect.recno;
      const bool parked = r > model.lastRec();
      if (!parked && !model.shows(s.kind, r)) top(s);
    }
  }

  void top(Subject& s) {
    s.context.top();
    std::vector<uint32_t> v = model.visible(s.kind);
    s.expect = Expect{v.empty() ? model.lastRec() + 1 : v.front(), v.empty(), v.empty(), true};
  }

  // One random move of the subject, applied to the model as well; its description.
  std::string move(Subject& s) {
    std::vector<uint32_t> v = model.visible(s.kind);
    Expect& e = s.expect;
    const int what = pick(s.kind == Kind::natural ? 90 : 100);
    if (what < 10) {
      top(s);
      return "top";
    }
    if (what < 18) {
      s.context.bottom();
      e = Expect{v.empty() ? model.lastRec() + 1 : v.back(), v.empty(), v.empty(), e.trusted};
      if (v.empty()) e.trusted = true;
      return "bottom";
    }
    if (what < 60) {
      const int n = pick(9) - 4;
      const int32_t moved = s.context.skip(n);
      const int32_t want = s.kind == Kind::distinct ? distinctSkip(s, v, n) : plainSkip(s, v, n);
      EXPECT_EQ(moved, want) << "skip " << n;
      return "skip " + std::to_string(n);
    }
    if (what < 72) {
      const int r = 1 + pick(static_cast<int>(model.lastRec()) + 1);
      const bool ok = s.context.movePhysical(static_cast<uint32_t>(r));
      const bool want = r <= static_cast<int>(model.lastRec()) && !model.row(r).deleted &&
                        model.shows(s.kind, static_cast<uint32_t>(r));
      EXPECT_EQ(ok, want) << "movePhysical " << r;
      if (want) e = Expect{static_cast<uint32_t>(r), false, false, e.trusted};
      return "movePhysical " + std::to_string(r);
    }
    if (what < 80 && s.kind != Kind::filtered && s.kind != Kind::distinct) {
      const int n = pick(static_cast<int>(v.size()) + 2);
      const bool ok = s.context.moveTo(n);
      const bool want = n >= 1 && n <= static_cast<int>(v.size());
      EXPECT_EQ(ok, want) << "moveTo " << n;
      if (want) e = Expect{v[n - 1], false, false, true};
      return "moveTo " + std::to_string(n);
    }
    if (what < 90) {
      if (s.kind == Kind::natural) return "none";
      return seek(s);
    }
    const int32_t count = s.context.numrecs();
    EXPECT_EQ(count, s.kind == Kind::scoped ? static_cast<int32_t>(v.size())
                                            : static_cast<int32_t>(model.liveCount()));
    EXPECT_EQ(s.context.isEmpty(), v.empty());
    return "numrecs";
  }

  int32_t plainSkip(Subject& s, const std::vector<uint32_t>& v, int n) {
    Expect& e = s.expect;
    if (e.atTop && e.atBot && v.empty()) return 0;
    e.atTop = e.atBot = false;
    if (n == 0) return 0;
    const auto at = std::find(v.begin(), v.end(), e.recno);
    if (at == v.end()) {
      ADD_FAILURE() << "the model lost the context's record " << e.recno;
      return 0;
    }
    const int cur = static_cast<int>(at - v.begin());
    const int to = cur + n;
    if (to >= static_cast<int>(v.size())) {
      e.recno = v.back();
      e.atBot = true;
      return static_cast<int>(v.size()) - 1 - cur;
    }
    if (to < 0) {
      e.recno = v.front();
      e.atTop = true;
      e.trusted = true;  // TOP counts from 1
      return -cur;
    }
    e.recno = v[to];
    return n;
  }

  // One record per name: each step goes to the first record of the next (previous) name.
  int32_t distinctSkip(Subject& s, const std::vector<uint32_t>& v, int n) {
    Expect& e = s.expect;
    if (e.atTop && e.atBot && v.empty()) return 0;
    e.atTop = e.atBot = false;
    if (n == 0) return 0;
    auto name = [&](uint32_t r) { return Model::key(Kind::distinct, model.row(r)); };
    std::vector<uint32_t> firsts;  // the first record of each name
    for (uint32_t r : v)
      if (firsts.empty() || name(firsts.back()) != name(r)) firsts.push_back(r);
    int group = 0;
    while (group + 1 < static_cast<int>(firsts.size()) && name(firsts[group]) != name(e.recno)) ++group;
    for (int k = 1; k <= std::abs(n); ++k) {
      const int next = group + (n > 0 ? 1 : -1);
      if (next < 0 || next >= static_cast<int>(firsts.size())) {
        (n > 0 ? e.atBot : e.atTop) = true;
        return n > 0 ? k - 1 : -(k - 1);
      }
      group = next;
      e.recno = firsts[group];
    }
    return n;
  }

  // A seek of a key that is there, a prefix of one, or one that is not, soft or not.
  std::string seek(Subject& s) {
    const Kind k = s.kind == Kind::natural ? Kind::byCode : s.kind;
    std::string key;
    const uint32_t some = 1 + static_cast<uint32_t>(pick(static_cast<int>(model.lastRec())));
    switch (pick(3)) {
      case 0: key = Model::key(k, model.row(some)); break;
      case 1: key = Model::key(k, model.row(some)).substr(0, 1 + pick(2)); break;
      default: key = k == Kind::byQty ? "  " + std::to_string(pick(10)) : std::string(1, static_cast<char>('A' + pick(26)));
    }
    const bool soft = pick(2) == 0;
    const bool moved = s.context.seek(key, soft);
    // The first index entry at or after "A" + key, then on to the first the filter shows.
    const std::string wanted = "A" + key;
    const auto entries = model.entries(k);
    size_t i = 0;
    while (i < entries.size() && entries[i].first.compare(0, wanted.size(), wanted) < 0) ++i;
    while (i < entries.size() && s.kind == Kind::filtered && model.row(entries[i].second).qty % 2 != 0) ++i;
    bool ok = i < entries.size();
    bool found = ok && entries[i].first.compare(0, wanted.size(), wanted) == 0;
    if (!found && !soft) ok = false;
    if (ok) ok = model.shows(s.kind, entries[i].second);  // a live record, inside the scope
    EXPECT_EQ(moved, ok) << "seek '" << key << "' soft " << soft;
    EXPECT_EQ(s.context.found(), ok && found) << "seek '" << key << "' soft " << soft;
    if (ok) s.expect = Expect{entries[i].second, false, false, s.expect.trusted};
    return "seek '" + key + (soft ? "' soft" : "'");
  }

  // Compares a context with the model; false after a failure (the run stops there).
  bool check(Subject& s, const std::string& when) {
    SCOPED_TRACE(when + ", context kind " + std::to_string(static_cast<int>(s.kind)));
    const Expect& e = s.expect;
    Context& c = s.context;
    EXPECT_EQ(c.recno(), e.recno);
    EXPECT_EQ(flag(c, ctx::cxtAtTop), e.atTop);
    EXPECT_EQ(flag(c, ctx::cxtAtBot), e.atBot);
    std::vector<uint32_t> v = model.visible(s.kind);
    const auto at = std::find(v.begin(), v.end(), e.recno);
    if (at != v.end()) {
      const Row& r = model.row(e.recno);
      EXPECT_EQ(c.value("code").str(), (r.code + "    ").substr(0, 4));
      EXPECT_EQ(c.value("name").str(), (r.name + std::string(10, ' ')).substr(0, 10));
      EXPECT_EQ(c.value("qty").asInt(), r.qty);
      const int32_t position = static_cast<int32_t>(at - v.begin()) + 1;
      if (!flag(c, ctx::posInvalid)) {
        if (s.expect.trusted) {
          EXPECT_EQ(num(c, ctx::logicalPos), position);
        }
      } else if (s.kind != Kind::filtered && s.kind != Kind::distinct) {
        EXPECT_EQ(c.pos(), position);  // worked out again from the index
        s.expect.trusted = true;
      }
    } else {
      EXPECT_TRUE(v.empty()) << "the context stands on record " << e.recno << " it does not show";
      EXPECT_EQ(num(c, ctx::logicalPos), 0);
    }
    return !HasFailure();
  }

  std::mt19937 rng;
  Model model;
  Table t{Item()};
  std::vector<Subject> subjects;
};

// Seeds 1..12 by default; TW_MODEL_SEEDS="from-to" runs others.
std::pair<uint32_t, uint32_t> seedRange() {
  const char* env = std::getenv("TW_MODEL_SEEDS");
  if (!env) return {1, 12};
  std::string s(env);
  const size_t dash = s.find('-');
  const uint32_t from = static_cast<uint32_t>(std::stoul(s.substr(0, dash)));
  return {from, dash == std::string::npos ? from : static_cast<uint32_t>(std::stoul(s.substr(dash + 1)))};
}

TEST_F(ModelTest, ContextsAgreeWithTheModelUnderRandomMovesAndChanges) {
  const auto [from, to] = seedRange();
  for (uint32_t seed = from; seed <= to; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with TW_MODEL_SEEDS=" +
                 std::to_string(seed) + ")");
    run(seed, 300);
    if (HasFailure()) return;
    TearDown();
    SetUp();
  }
}

}  // namespace
