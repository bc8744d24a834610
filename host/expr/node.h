// The compiled form of an expression: an immutable tree of nodes, each evaluating itself to a
// host item.  The parser builds it once; blocks evaluate it as often as they are called.  A
// node owns its children.  Nodes that cache (field lookups) do so in mutable members; the host
// is single-threaded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/expr/expr.h"
#include "host/expr/operators.h"
#include "host/item/item.h"

namespace host::expr::detail {

// Deepest tree (and parenthesis nesting) the compiler accepts, so that evaluating and freeing
// a tree cannot exhaust the stack.
inline constexpr int kMaxDepth = 256;
// Deepest nesting of block evaluations started by EVAL() inside expressions.
inline constexpr int kMaxBlockNesting = 300;

// The parameters of the blocks being evaluated: the enclosing blocks' first, then the
// innermost block's.  Parameters are addressed by their slot in this flat list.
struct Locals {
  Item* slots = nullptr;
};

class Node {
 public:
  explicit Node(int depth) : depth_(depth) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  virtual Item eval(Locals& locals) const = 0;
  // Height of the subtree below and including this node.
  int depth() const { return depth_; }

 private:
  int depth_;
};

using NodePtr = std::unique_ptr<Node>;
using NodeList = std::vector<NodePtr>;
using BuiltinFn = Item (*)(Args);

int depthOf(const NodeList& nodes);  // the deepest of the nodes, 0 for none

NodePtr makeConstant(Item value);
NodePtr makeLocal(int slot);
NodePtr makeUnary(bool isNot, NodePtr operand);  // .NOT. or unary minus
NodePtr makeBinary(BinOp op, NodePtr left, NodePtr right);
NodePtr makeAnd(NodePtr left, NodePtr right);
NodePtr makeOr(NodePtr left, NodePtr right);
NodePtr makeIif(NodePtr condition, NodePtr whenTrue, NodePtr whenFalse);
NodePtr makeBuiltinCall(BuiltinFn fn, NodeList args);
NodePtr makeFunctionCall(std::shared_ptr<const Function> fn, NodeList args);
NodePtr makeSequence(NodeList items);  // (a, b, c): all evaluated, the last one's value
NodePtr makeArray(NodeList elements);
NodePtr makeSubscript(NodePtr array, NodePtr index);
// A block literal whose body sees `outer` enclosing parameters and has `params` of its own.
NodePtr makeBlockLiteral(int outer, int params, NodeList body, std::string source);

// Field access and the work-area functions (fields.cpp).  `area` 0: the current area.
NodePtr makeField(std::string name, int area);
NodePtr makeAliasField(std::string alias, std::string name, int area);
NodePtr makeDeleted(int area);
NodePtr makeRecno(int area);

// Evaluates a block from inside an expression (EVAL()); guards against runaway nesting.
Item evalBlock(const Item& block, Args args);

}  // namespace host::expr::detail
