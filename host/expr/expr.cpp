// The public face of the expression compiler: compiling text into blocks, the macro operator,
// TYPE(), key shapes and the settings that the operators read.
#include "host/expr/expr.h"

#include <exception>
#include <memory>

#include "host/error/error.h"
#include "host/expr/node.h"
#include "host/expr/parser.h"
#include "host/expr/raise.h"

namespace host::expr {

namespace {

constexpr int kDefaultDecimals = 2;  // SET DECIMALS at start-up
constexpr int kMaxDecimals = 60;     // most decimals a number is shown with
constexpr int kDateKeyLength = 8;    // DTOS() text
constexpr int kLogicalKeyLength = 1; // "T" / "F"

bool gExact = false;
int gDecimals = kDefaultDecimals;

// Puts the application's error block back however TYPE() leaves.
class ErrorBlockSwap {
 public:
  explicit ErrorBlockSwap(Item replacement) : saved_(error::setErrorBlock(std::move(replacement))) {}
  ~ErrorBlockSwap() { error::setErrorBlock(std::move(saved_)); }
  ErrorBlockSwap(const ErrorBlockSwap&) = delete;
  ErrorBlockSwap& operator=(const ErrorBlockSwap&) = delete;

 private:
  Item saved_;
};

// TYPE() answers for evaluation failures: a missing name is "undefined", anything else an error.
std::string probeAnswer(int genCode) {
  return genCode == error::kGenNoVar || genCode == error::kGenNoAlias ? "U" : "UE";
}

}  // namespace

CompiledExpr compileExpr(std::string_view text, const CompileOptions& options) {
  std::shared_ptr<const detail::Node> root = detail::parse(text, options);
  CompiledExpr ce;
  ce.block_ = Item::block(
      [root](Args) {
        detail::Locals none;
        return root->eval(none);
      },
      {}, text);
  ce.text_ = std::string(text);
  ce.area_ = options.area;
  return ce;
}

Item compile(std::string_view text, const CompileOptions& options) {
  return compileExpr(text, options).block();
}

Item macro(std::string_view text, const CompileOptions& options) {
  return compileExpr(text, options).eval();
}

std::string typeOf(std::string_view text) {
  CompiledExpr ce;
  try {
    ce = compileExpr(text);
  } catch (const CompileError& e) {
    return e.kind() == CompileError::Kind::Undefined ? "U" : "UE";
  }
  // Errors of the expression itself throw ProbeFailure; those raised by registered functions
  // reach this error block, which leaves through BREAK.
  detail::ProbeScope probe;
  ErrorBlockSwap swap(Item::block([](Args a) -> Item {
    error::breakWith(a.empty() ? Item() : a[0]);
  }));
  try {
    Item v = ce.eval();
    return std::string(1, v.valType());
  } catch (const detail::ProbeFailure& f) {
    return probeAnswer(f.genCode);
  } catch (const error::Break&) {
    return "UE";
  } catch (const std::exception&) {
    return "UE";
  }
}

KeyShape keyShapeOf(const Item& value) {
  switch (value.type()) {
    case Item::Type::Character: return {'C', static_cast<int>(value.length()), 0};
    case Item::Type::Numeric: return {'N', value.width(), value.decimals()};
    case Item::Type::Date: return {'D', kDateKeyLength, 0};
    case Item::Type::Logical: return {'L', kLogicalKeyLength, 0};
    default: return {};
  }
}

bool setExact(bool on) {
  bool old = gExact;
  gExact = on;
  return old;
}

bool exact() { return gExact; }

int setDecimals(int d) {
  int old = gDecimals;
  gDecimals = d < 0 ? 0 : (d > kMaxDecimals ? kMaxDecimals : d);
  return old;
}

int decimals() { return gDecimals; }

}  // namespace host::expr
