// Field names, ALIAS->FIELD, DELETED() and RECNO(): the nodes that reach the work areas through
// the installed DataEnvironment, with the name lookups cached per layout version.
#include <string>
#include <utility>

#include "host/error/error.h"
#include "host/expr/node.h"
#include "host/expr/raise.h"

namespace host::expr {

namespace {
DataEnvironment* gEnv = nullptr;  // installed by the database driver
}  // namespace

DataEnvironment* setDataEnvironment(DataEnvironment* env) {
  DataEnvironment* old = gEnv;
  gEnv = env;
  return old;
}

DataEnvironment* dataEnvironment() { return gEnv; }

}  // namespace host::expr

namespace host::expr::detail {

namespace {

// Names of the pseudo-aliases: FIELD-> and _FIELD-> mean the area the expression works on;
// M-> and MEMVAR-> name memory variables, which expressions cannot reach.
bool isFieldAlias(const std::string& a) { return a == "FIELD" || a == "_FIELD"; }
bool isMemvarAlias(const std::string& a) { return a == "M" || a == "MEMVAR"; }

// Where a name was last found: valid while the environment, its layout version and the area
// asked about are the same.
struct Resolution {
  DataEnvironment* env = nullptr;
  uint64_t version = 0;
  int area = 0;   // area the name was looked up in
  int field = 0;  // its field number there, 0 = not a field
};

Item noVariable(const std::string& name) {
  return raiseBase(error::kGenNoVar, kSubVarMissing, name, "Variable does not exist", {});
}

Item noAlias(const std::string& alias) {
  return raiseBase(error::kGenNoAlias, kSubAliasMissing, alias, "Alias does not exist", {});
}

int areaFor(DataEnvironment* env, int boundArea) {
  return boundArea ? boundArea : env->currentArea();
}

class Field final : public Node {
 public:
  Field(std::string name, int area) : Node(1), name_(std::move(name)), area_(area) {
    if (DataEnvironment* env = dataEnvironment()) resolve(env, areaFor(env, area_));
  }
  Item eval(Locals&) const override {
    DataEnvironment* env = dataEnvironment();
    if (!env) return noVariable(name_);
    int area = areaFor(env, area_);
    if (!(env == r_.env && area == r_.area && env->layoutVersion() == r_.version)) resolve(env, area);
    if (r_.field == 0) return noVariable(name_);
    return env->fieldGet(area, r_.field);
  }

 private:
  void resolve(DataEnvironment* env, int area) const {
    r_ = Resolution{env, env->layoutVersion(), area, area > 0 ? env->fieldIndex(area, name_) : 0};
  }
  std::string name_;
  int area_;  // bound area, 0 = the current one
  mutable Resolution r_;
};

class AliasField final : public Node {
 public:
  AliasField(std::string alias, std::string name)
      : Node(1), alias_(std::move(alias)), name_(std::move(name)) {
    if (DataEnvironment* env = dataEnvironment()) resolve(env);
  }
  Item eval(Locals&) const override {
    DataEnvironment* env = dataEnvironment();
    if (!env) return noAlias(alias_);
    if (!(env == r_.env && env->layoutVersion() == r_.version)) resolve(env);
    if (r_.area == 0) return noAlias(alias_);
    if (r_.field == 0) return noVariable(alias_ + "->" + name_);
    return env->fieldGet(r_.area, r_.field);
  }

 private:
  void resolve(DataEnvironment* env) const {
    int area = env->areaOf(alias_);
    r_ = Resolution{env, env->layoutVersion(), area, area > 0 ? env->fieldIndex(area, name_) : 0};
  }
  std::string alias_;
  std::string name_;
  mutable Resolution r_;
};

class MemvarRef final : public Node {
 public:
  explicit MemvarRef(std::string name) : Node(1), name_(std::move(name)) {}
  Item eval(Locals&) const override { return noVariable(name_); }

 private:
  std::string name_;
};

class AreaState final : public Node {
 public:
  AreaState(bool recno, int area) : Node(1), recno_(recno), area_(area) {}
  Item eval(Locals&) const override {
    DataEnvironment* env = dataEnvironment();
    int area = env ? areaFor(env, area_) : 0;
    if (recno_) return Item::integer(area > 0 ? env->recno(area) : 0, kRecnoWidth);
    return Item::logical(area > 0 && env->deleted(area));
  }

 private:
  static constexpr int kRecnoWidth = 7;  // STR(RECNO()) is 7 columns wide
  bool recno_;  // RECNO() rather than DELETED()
  int area_;    // bound area, 0 = the current one
};

}  // namespace

NodePtr makeField(std::string name, int area) {
  return std::make_unique<Field>(std::move(name), area);
}

NodePtr makeAliasField(std::string alias, std::string name, int area) {
  if (isFieldAlias(alias)) return makeField(std::move(name), area);
  if (isMemvarAlias(alias)) return std::make_unique<MemvarRef>(alias + "->" + name);
  return std::make_unique<AliasField>(std::move(alias), std::move(name));
}

NodePtr makeDeleted(int area) { return std::make_unique<AreaState>(false, area); }
NodePtr makeRecno(int area) { return std::make_unique<AreaState>(true, area); }

}  // namespace host::expr::detail
