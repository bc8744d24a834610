// The operator, literal, call and block nodes of the compiled tree.
#include <algorithm>
#include <array>
#include <utility>

#include "host/error/error.h"
#include "host/expr/node.h"
#include "host/expr/raise.h"
#include "host/item/gc.h"

namespace host::expr::detail {

namespace {

// Raised and lowered only by evalBlock() through NestingGuard, and compared with kMaxBlockNesting
// before each EVAL().
int gBlockNesting = 0;  // block evaluations in progress (the host is single-threaded)

class Constant final : public Node {
 public:
  explicit Constant(Item v) : Node(1), value_(std::move(v)) {}
  Item eval(Locals&) const override { return value_; }

 private:
  Item value_;
};

class Local final : public Node {
 public:
  explicit Local(int slot) : Node(1), slot_(slot) {}
  // There is no bounds check here: the parser hands out slots only for parameters in scope, and
  // runBody sizes the list to outer + params.
  Item eval(Locals& l) const override { return l.slots[slot_]; }

 private:
  int slot_;  // position in the flat parameter list
};

class Unary final : public Node {
 public:
  Unary(bool isNot, NodePtr a) : Node(a->depth() + 1), isNot_(isNot), a_(std::move(a)) {}
  Item eval(Locals& l) const override {
    Item v = a_->eval(l);
    return isNot_ ? logicalNot(v) : negate(v);
  }

 private:
  bool isNot_;  // .NOT. rather than unary minus
  NodePtr a_;
};

class Binary final : public Node {
 public:
  Binary(BinOp op, NodePtr a, NodePtr b)
      : Node(std::max(a->depth(), b->depth()) + 1), op_(op), a_(std::move(a)), b_(std::move(b)) {}
  Item eval(Locals& l) const override {
    // Both operands are always evaluated, left before right, unlike Logical.
    Item x = a_->eval(l);
    Item y = b_->eval(l);
    return applyBinary(op_, x, y);
  }

 private:
  BinOp op_;
  NodePtr a_, b_;
};

// .AND. and .OR.: the right operand is evaluated only when the left one does not decide.
class Logical final : public Node {
 public:
  Logical(bool isAnd, NodePtr a, NodePtr b)
      : Node(std::max(a->depth(), b->depth()) + 1), isAnd_(isAnd), a_(std::move(a)),
        b_(std::move(b)) {}
  Item eval(Locals& l) const override {
    Item x = a_->eval(l);
    // A non-logical left operand still evaluates the right one, so the error reports both values.
    if (!x.isLogical()) return fail(x, b_->eval(l));
    // The left value decides when it differs from isAnd_: .F. for .AND., .T. for .OR. For example,
    // .F. .AND. y returns .F. without evaluating y.
    if (x.asLogical() != isAnd_) return x;
    Item y = b_->eval(l);
    if (!y.isLogical()) return fail(x, y);
    return y;
  }

 private:
  Item fail(const Item& x, const Item& y) const {
    return isAnd_ ? raiseArgError(kSubAnd, ".AND.", {x, y}) : raiseArgError(kSubOr, ".OR.", {x, y});
  }
  bool isAnd_;
  NodePtr a_, b_;
};

class Iif final : public Node {
 public:
  Iif(NodePtr c, NodePtr t, NodePtr f)
      : Node(std::max({c->depth(), t->depth(), f->depth()}) + 1), c_(std::move(c)),
        t_(std::move(t)), f_(std::move(f)) {}
  Item eval(Locals& l) const override {
    Item c = c_->eval(l);
    if (!c.isLogical()) {
      // When the error's result is logical it is taken as the condition, so still only one branch
      // runs.
      c = raiseArgError(kSubConditional, "IIF", {c});
      if (!c.isLogical()) return c;  // the error block substituted the result itself
    }
    return c.asLogical() ? t_->eval(l) : f_->eval(l);
  }

 private:
  NodePtr c_, t_, f_;
};

// Evaluates the argument nodes into a buffer on the stack (a vector beyond kInline) and calls fn.
template <class Call>
Item callWithArgs(const NodeList& args, Locals& l, Call&& call) {
  // Up to six arguments live in a stack array, avoiding a heap allocation per call; more go into a
  // vector. Arguments are evaluated left to right before the call.
  constexpr size_t kInline = 6;
  if (args.size() <= kInline) {
    std::array<Item, kInline> buf;
    for (size_t i = 0; i < args.size(); ++i) buf[i] = args[i]->eval(l);
    return call(Args(buf.data(), args.size()));
  }
  std::vector<Item> buf(args.size());
  for (size_t i = 0; i < args.size(); ++i) buf[i] = args[i]->eval(l);
  return call(Args(buf.data(), buf.size()));
}

class BuiltinCall final : public Node {
 public:
  BuiltinCall(BuiltinFn fn, NodeList args) : Node(depthOf(args) + 1), fn_(fn), args_(std::move(args)) {}
  Item eval(Locals& l) const override {
    return callWithArgs(args_, l, [this](Args a) { return fn_(a); });
  }

 private:
  BuiltinFn fn_;
  NodeList args_;
};

class FunctionCall final : public Node {
 public:
  FunctionCall(std::shared_ptr<const Function> fn, NodeList args)
      : Node(depthOf(args) + 1), fn_(std::move(fn)), args_(std::move(args)) {}
  Item eval(Locals& l) const override {
    return callWithArgs(args_, l, [this](Args a) { return (*fn_)(a); });
  }

 private:
  // Shared ownership keeps the function object alive as long as this node.
  std::shared_ptr<const Function> fn_;  // the function as registered when compiled
  NodeList args_;
};

class Sequence final : public Node {
 public:
  explicit Sequence(NodeList items) : Node(depthOf(items) + 1), items_(std::move(items)) {}
  Item eval(Locals& l) const override {
    // With no items the default Item comes back; the parser builds sequences only from two or more
    // items.
    Item v;
    for (const NodePtr& n : items_) v = n->eval(l);
    return v;
  }

 private:
  NodeList items_;
};

class ArrayLiteral final : public Node {
 public:
  explicit ArrayLiteral(NodeList e) : Node(depthOf(e) + 1), elements_(std::move(e)) {}
  Item eval(Locals& l) const override {
    Item a = Item::array(elements_.size());
    // Array positions are 1-based, so element i goes to i + 1.
    for (size_t i = 0; i < elements_.size(); ++i) a.put(i + 1, elements_[i]->eval(l));
    return a;
  }

 private:
  NodeList elements_;
};

class Subscript final : public Node {
 public:
  Subscript(NodePtr a, NodePtr i)
      : Node(std::max(a->depth(), i->depth()) + 1), a_(std::move(a)), i_(std::move(i)) {}
  Item eval(Locals& l) const override {
    Item a = a_->eval(l);
    Item i = i_->eval(l);
    if (!a.isArray() || !i.isNumeric()) return raiseArgError(kSubSubscript, "array access", {a, i});
    // Indexes are 1-based: for an array of 3 elements, 1 to 3 are read, while 0 or 4 raise the
    // bound error. The unsigned cast happens only after n >= 1 has been checked.
    int64_t n = i.asInt64();
    if (n < 1 || static_cast<uint64_t>(n) > a.length())
      return raiseBase(error::kGenBound, kSubBound, "array access", "Bound error", {a, i});
    return a.get(static_cast<size_t>(n));
  }

 private:
  NodePtr a_, i_;
};

// What a block literal's blocks share: the body and the shape of its parameter list.
struct BlockBody {
  int outer;     // parameters of the enclosing blocks, captured when the literal is evaluated
  int params;    // parameters of this block
  // Shared by the literal node and every block it creates. Each block's function holds its own
  // shared_ptr, so the body outlives the tree while the block exists.
  NodeList body;
};

// Restores the count on any exit, including an exception thrown from the block.
class NestingGuard {
 public:
  NestingGuard() { ++gBlockNesting; }
  ~NestingGuard() { --gBlockNesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

Item runBody(const BlockBody& b, const BlockData* self, Args args) {
  // The layout matches the parser's slot numbers. Example: outer 2 and params 1 give slots 0 and 1
  // from the capture and slot 2 from args[0]. Missing arguments stay default Items, and extra ones
  // are ignored.
  std::vector<Item> slots(static_cast<size_t>(b.outer + b.params));
  for (int i = 0; i < b.outer && static_cast<size_t>(i) < self->captured.size(); ++i)
    slots[i] = self->captured[i];
  for (int j = 0; j < b.params && static_cast<size_t>(j) < args.size(); ++j)
    slots[b.outer + j] = args[j];
  Locals l{slots.data()};
  Item v;
  // Body expressions run in order. The last one's value is the block's, and an empty body gives
  // the default Item.
  for (const NodePtr& n : b.body) v = n->eval(l);
  return v;
}

class BlockLiteral final : public Node {
 public:
  BlockLiteral(std::shared_ptr<const BlockBody> body, std::string source)
      : Node(depthOf(body->body) + 1), body_(std::move(body)), source_(std::move(source)) {}
  Item eval(Locals& l) const override {
    // The enclosing parameters are captured into the block itself, where the cycle collector
    // sees them; the function reads them from there.
    std::vector<Item> captured(l.slots, l.slots + body_->outer);
    // The block is made first with no function because the function needs a pointer to the block's
    // own data, which exists only afterwards.
    Item block = Item::block(nullptr, std::move(captured), source_);
    BlockData* self = block.blockData();
    // self points into the block this function belongs to, and each call reads the captured values
    // through it.
    self->fn = [body = body_, self](Args args) { return runBody(*body, self, args); };
    return block;
  }

 private:
  std::shared_ptr<const BlockBody> body_;
  std::string source_;  // the literal's text, for the block's source
};

}  // namespace

// Constant and Local leaves count 1, and each other node counts one more than its deepest child.
int depthOf(const NodeList& nodes) {
  int d = 0;
  for (const NodePtr& n : nodes) d = std::max(d, n->depth());
  return d;
}

NodePtr makeConstant(Item value) { return std::make_unique<Constant>(std::move(value)); }
NodePtr makeLocal(int slot) { return std::make_unique<Local>(slot); }
NodePtr makeUnary(bool isNot, NodePtr operand) {
  return std::make_unique<Unary>(isNot, std::move(operand));
}
NodePtr makeBinary(BinOp op, NodePtr left, NodePtr right) {
  return std::make_unique<Binary>(op, std::move(left), std::move(right));
}
NodePtr makeAnd(NodePtr left, NodePtr right) {
  return std::make_unique<Logical>(true, std::move(left), std::move(right));
}
NodePtr makeOr(NodePtr left, NodePtr right) {
  return std::make_unique<Logical>(false, std::move(left), std::move(right));
}
NodePtr makeIif(NodePtr c, NodePtr t, NodePtr f) {
  return std::make_unique<Iif>(std::move(c), std::move(t), std::move(f));
}
NodePtr makeBuiltinCall(BuiltinFn fn, NodeList args) {
  return std::make_unique<BuiltinCall>(fn, std::move(args));
}
NodePtr makeFunctionCall(std::shared_ptr<const Function> fn, NodeList args) {
  return std::make_unique<FunctionCall>(std::move(fn), std::move(args));
}
NodePtr makeSequence(NodeList items) { return std::make_unique<Sequence>(std::move(items)); }
NodePtr makeArray(NodeList elements) { return std::make_unique<ArrayLiteral>(std::move(elements)); }
NodePtr makeSubscript(NodePtr array, NodePtr index) {
  return std::make_unique<Subscript>(std::move(array), std::move(index));
}
NodePtr makeBlockLiteral(int outer, int params, NodeList body, std::string source) {
  // One body per literal, built at compile time; every evaluation of the literal shares it.
  auto b = std::make_shared<BlockBody>(BlockBody{outer, params, std::move(body)});
  return std::make_unique<BlockLiteral>(std::move(b), std::move(source));
}

Item evalBlock(const Item& block, Args args) {
  if (!block.isBlock())
    return raiseBase(error::kGenNoMethod, kSubNoBlock, "EVAL", "No exported method", {block});
  // The check comes before the guard, so with 300 evaluations already in progress the next EVAL()
  // raises instead of nesting.
  if (gBlockNesting >= kMaxBlockNesting)
    return raiseBase(error::kGenComplexity, kSubTooDeep, "EVAL", "Blocks nested too deeply", {});
  NestingGuard guard;
  return block.eval(args);
}

}  // namespace host::expr::detail
