// Class kit: sends by name, variables and their layout, access levels, delegation, the class
// side, natives bound to messages and the native registry.
#include "host/classkit/classkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/classkit/natives.h"
#include "host/error/error.h"
#include "tests/classkit/error_catcher.h"

namespace {

using host::Args;
using host::Frame;
using host::Item;
using namespace host::classkit;
using testing_support::catchError;

// Wraps a vector of arguments in an Args view. The vector lives for the whole send, so the view
// over its data stays valid until send returns; an empty vector gives a count of 0.
Item sendArgs(const Item& obj, std::string_view msg, std::vector<Item> args) {
  return send(obj, msg, Args(args.data(), args.size()));
}

// ---- sends by name ----------------------------------------------------------------------------

ClassHandle namesClass() {
  // The class is built once and kept in a function-local static, so every test shares it. Its two
  // variables take positions 1 and 2, which the tests read back with get(1) and get(2).
  static ClassHandle h = ClassBuilder("NamesTest")
                             .var("counter")
                             .var("positionalValue")
                             .method("POSITIONAL", [](Frame& f) { f.retInt(42); })
                             .method("argCount", [](Frame& f) { f.retInt(f.count()); })
                             .build();
  return h;
}

// Message names are compared without regard to case on their first ten characters. "positionalXYZ"
// cuts to "positional" and finds POSITIONAL, but the 9- and 8-character prefixes find nothing.
TEST(ClassKitSend, NamesMatchInAnyCaseOnTenCharacters) {
  Item obj = instantiate(namesClass());
  struct Case {
    const char* message;
    bool understood;
  } cases[] = {
      {"POSITIONAL", true},   {"positional", true},     {"PoSiTiOnAl", true},
      {"positionalXYZ", true}, {"positiona", false},     {"position", false},
  };
  // Each case sends the message with no arguments inside catchError, so a raised error is recorded
  // instead of ending the test.
  for (const Case& c : cases) {
    // The comparison with 42 runs only when send returns normally; when the message is not
    // understood, the error leaves the lambda before it.
    auto caught = catchError([&] { EXPECT_EQ(send(obj, c.message).asInt(), 42) << c.message; });
    EXPECT_EQ(caught.raised, !c.understood) << c.message;
    if (caught.raised) {
      EXPECT_EQ(caught.spec.genCode, host::error::kGenNoMethod);
      EXPECT_EQ(caught.spec.subSystem, "BASE");
      EXPECT_EQ(caught.spec.subCode, kSubCodeNoMethod);
      // The operation is the message upper-cased, not padded to the method's name. The two failing
      // cases are 9 and 8 characters long, which is why the length picks "POSITIONA" or
      // "POSITION".
      EXPECT_EQ(caught.spec.operation,
                std::string(c.message).size() == 9 ? "POSITIONA" : "POSITION");
    }
  }
}

TEST(ClassKitSend, VariablesReadAndAssignByName) {
  Item obj = instantiate(namesClass());
  // An instance is an array with one slot per variable, so its length is the class's variable
  // count.
  ASSERT_EQ(obj.length(), 2u);
  EXPECT_TRUE(send(obj, "counter").isNil());
  Item v[] = {Item::integer(5)};
  // A leading underscore turns the name into an assignment, in any case: "_Counter" writes
  // variable 1 and answers the stored 5.
  Item answer = send(obj, "_Counter", Args(v, 1));
  EXPECT_EQ(answer.asInt(), 5);                 // an assignment answers the value
  EXPECT_EQ(obj.get(1).asInt(), 5);             // stored at the variable's position
  EXPECT_EQ(send(obj, "COUNTER").asInt(), 5);
  // A long variable name counts on its first ten characters, for reading and assigning.
  Item t[] = {Item::text("x")};
  // After the underscore, "positionalANYTHING" cuts to "positional", the first ten characters of
  // positionalValue, so slot 2 receives "x".
  send(obj, "_positionalANYTHING", Args(t, 1));
  EXPECT_EQ(obj.get(2).str(), "x");
  // Reading shares its ten characters with the method POSITIONAL, and a method wins.
  EXPECT_EQ(send(obj, "POSITIONALVALUE").asInt(), 42);
  // varIndex applies the same ten-character, any-case rule: "positionalv" finds the variable at
  // position 2.
  EXPECT_EQ(varIndex(namesClass(), "positionalv"), 2);
}

TEST(ClassKitSend, ArgumentsReachTheMethod) {
  Item obj = instantiate(namesClass());
  // argCount answers f.count(), so an empty list gives 0 and three arguments give 3, even when one
  // of them is NIL.
  EXPECT_EQ(sendArgs(obj, "argcount", {}).asInt(), 0);
  EXPECT_EQ(sendArgs(obj, "argcount", {Item(), Item::integer(1), Item::text("a")}).asInt(), 3);
}

// An unknown read raises the no-method error. An unknown assignment raises the no-variable-method
// error with its own subcode. NIL, array and numeric receivers raise the no-method error whatever
// the message.
TEST(ClassKitSend, UnknownMessagesAndNonObjectsRaise) {
  Item obj = instantiate(namesClass());
  struct Case {
    Item receiver;
    const char* message;
    int genCode;
    int subCode;
  } cases[] = {
      {obj, "nosuch", host::error::kGenNoMethod, kSubCodeNoMethod},
      {obj, "_nosuch", host::error::kGenNoVarMethod, kSubCodeNoVarAssign},
      {Item(), "counter", host::error::kGenNoMethod, kSubCodeNoMethod},
      {Item::array(3), "counter", host::error::kGenNoMethod, kSubCodeNoMethod},
      {Item::integer(3), "positional", host::error::kGenNoMethod, kSubCodeNoMethod},
  };
  for (const Case& c : cases) {
    auto caught = catchError([&] {
      Item a[] = {Item::integer(7)};
      send(c.receiver, c.message, Args(a, 1));
      // This line is reached only when send returns without raising, which would make the case
      // fail.
      ADD_FAILURE() << "no error for " << c.message;
    });
    ASSERT_TRUE(caught.raised) << c.message;
    EXPECT_EQ(caught.spec.genCode, c.genCode) << c.message;
    EXPECT_EQ(caught.spec.subCode, c.subCode) << c.message;
    // The error's arguments are the receiver and then the message's arguments.
    ASSERT_EQ(caught.spec.args.length(), 2u);
    EXPECT_EQ(caught.spec.args.get(2).asInt(), 7);
  }
}

TEST(ClassKitSend, ErrorBlockAnswerBecomesTheReply) {
  Item obj = instantiate(namesClass());
  // setErrorBlock answers the block it replaces. The old block is put back before any expectation
  // runs, so a failure cannot leave the substitute active for later tests.
  Item previous = host::error::setErrorBlock(
      Item::block([](Args) { return Item::text("substitute"); }));
  // With the block installed, the unknown message raises no error; the block's answer becomes the
  // reply of send.
  Item reply = send(obj, "nosuch");
  host::error::setErrorBlock(previous);
  EXPECT_EQ(reply.str(), "substitute");
}

// ---- layout and inheritance -----------------------------------------------------------------

TEST(ClassKitLayout, SuperclassVariablesComeFirstAndMethodsInherit) {
  ClassHandle base = ClassBuilder("LayoutBase")
                         .var("a")
                         .var("b")
                         .method("who", [](Frame& f) { f.retText("base"); })
                         .method("getA", [](Frame& f) { f.ret(f.receiver().get(1)); })
                         .build();
  // LayoutSub names LayoutBase as its superclass. It inherits a and b at positions 1 and 2, and
  // its own c comes third.
  ClassHandle sub = ClassBuilder("LayoutSub", base)
                        .var("c")
                        .method("WHO", [](Frame& f) { f.retText("sub"); })
                        .build();
  EXPECT_EQ(varCount(sub), 3);
  EXPECT_EQ(varIndex(sub, "A"), 1);
  EXPECT_EQ(varIndex(sub, "b"), 2);
  EXPECT_EQ(varIndex(sub, "c"), 3);
  // A name the class does not have gives index 0.
  EXPECT_EQ(varIndex(sub, "d"), 0);
  EXPECT_TRUE(isKindOf(sub, base));
  EXPECT_FALSE(isKindOf(base, sub));
  EXPECT_EQ(superclassOf(sub), base);

  Item obj = instantiate(sub);
  ASSERT_EQ(obj.length(), 3u);
  EXPECT_EQ(obj.classHandle(), sub);
  obj.put(1, Item::integer(11));
  // getA is inherited from the base and reads slot 1, which holds 11 on the subclass instance.
  EXPECT_EQ(send(obj, "geta").asInt(), 11);   // inherited method
  // WHO in the subclass replaces "who" from the base, because method names match in any case.
  EXPECT_EQ(send(obj, "who").str(), "sub");   // overridden
  EXPECT_EQ(send(instantiate(base), "who").str(), "base");
  // classname answers the class name upper-cased. findClass looks a class up by name in any case.
  EXPECT_EQ(send(obj, "classname").str(), "LAYOUTSUB");
  EXPECT_EQ(findClass("layoutsub"), sub);
  EXPECT_TRUE(understands(sub, "GETA"));
  // understands also accepts the assignment form of a variable's name.
  EXPECT_TRUE(understands(sub, "_c"));
  EXPECT_FALSE(understands(base, "c"));
}

TEST(ClassKitLayout, DeclarationErrorsAreRefusedAtBuild) {
  // Two variables whose names differ only in case are a duplicate. A delegate naming a variable
  // that does not exist is refused as well.
  EXPECT_THROW(ClassBuilder("DupVar").var("x").var("X").build(), std::invalid_argument);
  EXPECT_THROW(ClassBuilder("BadDelegate").var("x").delegate("m", "nosuch").build(),
               std::invalid_argument);
  // The superclass handle given here is refused at build time with invalid_argument.
  EXPECT_THROW(ClassBuilder("BadSuper", 0xFFF0).build(), std::invalid_argument);
  ClassBuilder twice("Twice");
  twice.build();
  // A builder builds once; building it a second time throws logic_error.
  EXPECT_THROW(twice.build(), std::logic_error);
}

// ---- access levels ---------------------------------------------------------------------------

struct AccessClasses {
  ClassHandle base;
  ClassHandle sub;
};

// Variables: PUB exported, RO read-only, PROT protected, HID hidden.  Methods assign or read
// through sends to an object (the receiver, or another object given as argument 1).
const AccessClasses& accessClasses() {
  // Both classes are built once on first use and shared by the access tests.
  static AccessClasses c = [] {
    // A method acts on its argument 1 when one is given, else on its own receiver. This lets a
    // test aim a method of the class at an object that is not the running receiver.
    auto target = [](Frame& f) -> Item { return f.count() >= 1 ? f.item(1) : f.receiver(); };
    AccessClasses r;
    // Base variable positions are pub 1, ro 2, prot 3 and hid 4; the tests check these slots
    // directly.
    r.base = ClassBuilder("AccessBase")
                 .var("pub")
                 .var("ro", Access::ReadOnly)
                 .var("prot", Access::Protected)
                 .var("hid", Access::Hidden)
                 .method("setRo",
                         [target](Frame& f) {
                           Item v[] = {Item::integer(1)};
                           send(target(f), "_ro", Args(v, 1));
                         })
                 .method("setHid",
                         [target](Frame& f) {
                           Item v[] = {Item::integer(2)};
                           send(target(f), "_hid", Args(v, 1));
                         })
                 .method("readHid", [target](Frame& f) { f.ret(send(target(f), "hid")); })
                 .method("secret", [](Frame& f) { f.retText("s"); }, Access::Hidden)
                 .method("callSecret", [](Frame& f) { f.ret(send(f.receiver(), "secret")); })
                 .method("failInside", [](Frame& f) { send(f.receiver(), "nosuch"); })
                 .build();
    // The subclass adds no variables, so its instances use the same four positions as the base.
    r.sub = ClassBuilder("AccessSub", r.base)
                .method("subSetProt",
                        [](Frame& f) {
                          Item v[] = {Item::integer(3)};
                          send(f.receiver(), "_prot", Args(v, 1));
                        })
                .method("subSetRo",
                        [](Frame& f) {
                          Item v[] = {Item::integer(4)};
                          send(f.receiver(), "_ro", Args(v, 1));
                        })
                .method("subReadHid", [](Frame& f) { f.ret(send(f.receiver(), "hid")); })
                .build();
    return r;
  }();
  return c;
}

TEST(ClassKitAccess, FromOutside) {
  Item obj = instantiate(accessClasses().base);
  struct Case {
    const char* message;
    bool assign;
    bool allowed;
    int genCode;
  } cases[] = {
      {"pub", false, true, 0},
      {"_pub", true, true, 0},
      {"ro", false, true, 0},
      {"_ro", true, false, host::error::kGenNoVarMethod},
      {"prot", false, false, host::error::kGenNoMethod},
      {"_prot", true, false, host::error::kGenNoVarMethod},
      {"hid", false, false, host::error::kGenNoMethod},
      {"_hid", true, false, host::error::kGenNoVarMethod},
      {"secret", false, false, host::error::kGenNoMethod},
  };
  for (const Case& c : cases) {
    Item before = Item::text("before");
    // All four slots are reset to "before" for each case, so a refused send can be shown to leave
    // every slot untouched.
    for (int k = 1; k <= 4; ++k) obj.put(k, before);
    auto caught = catchError([&] {
      Item v[] = {Item::text("after")};
      // The same one-element array serves both forms: a count of 0 makes a read, and a count of 1
      // carries the value to assign.
      send(obj, c.message, Args(v, c.assign ? 1 : 0));
    });
    EXPECT_EQ(caught.raised, !c.allowed) << c.message;
    if (caught.raised) {
      EXPECT_EQ(caught.spec.genCode, c.genCode) << c.message;
      EXPECT_EQ(caught.spec.subCode, c.assign ? kSubCodeNoVarAssign : kSubCodeNoMethod);
      // The reported operation is the whole message upper-cased, with its underscore kept ("_ro"
      // gives "_RO").
      EXPECT_EQ(caught.spec.operation, [&] {
        std::string s(c.message);
        for (char& ch : s) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        return s;
      }());
      for (int k = 1; k <= 4; ++k) EXPECT_EQ(obj.get(k).str(), "before") << c.message;
    }
  }
}

TEST(ClassKitAccess, InsideTheClassOnTheSameReceiver) {
  const AccessClasses& ac = accessClasses();
  Item obj = instantiate(ac.base);
  auto caught = catchError([&] {
    send(obj, "setRo");
    send(obj, "setHid");
    // setHid stored 2 in slot 4, which is then overwritten, so readHid can be seen to answer the
    // slot's current value "h".
    obj.put(4, Item::text("h"));
    EXPECT_EQ(send(obj, "readHid").str(), "h");
    EXPECT_EQ(send(obj, "callSecret").str(), "s");
  });
  EXPECT_FALSE(caught.raised) << caught.spec.operation;
  EXPECT_EQ(obj.get(2).asInt(), 1);

  // The same class's method running on another receiver is outside for this one.
  Item other = instantiate(ac.base);
  Item arg[] = {other};
  // setRo runs inside the class but targets `other`, which is not its receiver. For `other` that
  // counts as outside, so the read-only assignment is refused and slot 2 stays NIL.
  caught = catchError([&] { send(obj, "setRo", Args(arg, 1)); });
  EXPECT_TRUE(caught.raised);
  EXPECT_EQ(caught.spec.subCode, kSubCodeNoVarAssign);
  EXPECT_TRUE(other.get(2).isNil());
}

TEST(ClassKitAccess, SubclassMethodsReachProtectedButNotHidden) {
  const AccessClasses& ac = accessClasses();
  Item obj = instantiate(ac.sub);
  auto caught = catchError([&] {
    send(obj, "subSetProt");
    send(obj, "subSetRo");
  });
  EXPECT_FALSE(caught.raised) << caught.spec.operation;
  // The subclass methods assigned prot (3) and ro (4) on their own receiver.
  EXPECT_EQ(obj.get(3).asInt(), 3);
  EXPECT_EQ(obj.get(2).asInt(), 4);
  caught = catchError([&] { send(obj, "subReadHid"); });
  EXPECT_TRUE(caught.raised);
  // The error names the hidden variable's read message: hidden variables stay closed to subclass
  // methods.
  EXPECT_EQ(caught.spec.operation, "HID");
  // The inherited method of the declaring class still reaches the hidden variable.
  caught = catchError([&] { send(obj, "setHid"); });
  EXPECT_FALSE(caught.raised);
  EXPECT_EQ(obj.get(4).asInt(), 2);
}

TEST(ClassKitAccess, LeavingAMethodByBreakRestoresOutside) {
  Item obj = instantiate(accessClasses().base);
  // failInside raises an error while the method runs, and catchError leaves the method by that
  // error.
  auto caught = catchError([&] { send(obj, "failInside"); });
  ASSERT_TRUE(caught.raised);
  // The method that was running when the error BREAKed is over: outside again.
  Item v[] = {Item::integer(9)};
  // Once the method is left this way, the send comes from outside again, so the read-only
  // assignment is refused.
  caught = catchError([&] { send(obj, "_ro", Args(v, 1)); });
  EXPECT_TRUE(caught.raised);
  EXPECT_TRUE(obj.get(2).isNil());
}

// ---- delegation ---------------------------------------------------------------------------------

TEST(ClassKitDelegation, ForwardsToTheVariablesObject) {
  ClassHandle inner = ClassBuilder("DelegInner")
                          .var("n")
                          .method("size",
                                  [](Frame& f) {
                                    // The answer is the inner object's n times ten plus the number
                                    // of arguments received, so forwarded arguments show up in the
                                    // result.
                                    f.retInt(f.receiver().get(1).asInt() * 10 + f.count());
                                  })
                          .build();
  ClassHandle outer = ClassBuilder("DelegOuter")
                          .var("other")
                          .var("inner")
                          .delegate("size", "inner")
                          .delegate("count", "INNER", "SIZE")
                          .build();
  Item in = instantiate(inner);
  in.put(1, Item::integer(4));
  Item out = instantiate(outer);
  out.put(2, in);
  // n is 4 and no arguments are passed, so the answer is 4*10+0 = 40. With two forwarded NIL
  // arguments, Count gives 42.
  EXPECT_EQ(send(out, "size").asInt(), 40);
  EXPECT_EQ(sendArgs(out, "Count", {Item(), Item()}).asInt(), 42);
  EXPECT_TRUE(understands(outer, "count"));

  out.put(2, Item());  // nothing to delegate to
  // With NIL in the delegate variable, the forwarded SIZE is not understood, and the error names
  // SIZE rather than count.
  auto caught = catchError([&] { send(out, "count"); });
  ASSERT_TRUE(caught.raised);
  EXPECT_EQ(caught.spec.subCode, kSubCodeNoMethod);
  EXPECT_EQ(caught.spec.operation, "SIZE");
}

// ---- the class side -----------------------------------------------------------------------------

TEST(ClassKitClassSide, ClassObjectHoldsClassVariablesAndAnswersClassMethods) {
  ClassHandle h =
      ClassBuilder("SideTest")
          .var("first")
          .var("second")
          .method("init",
                  [](Frame& f) {
                    f.receiver().put(1, f.item(1));
                    f.receiver().put(2, f.item(2));
                    f.ret(Item::text("init's answer"));
                  })
          .classVar("made")
          .classMethod("bump",
                       [](Frame& f) {
                         Item& self = f.receiver();
                         self.put(1, Item::integer(self.get(1).asInt() + 1));
                         f.ret(self);
                       })
          .classMethod("helper", [](Frame& f) { f.retText("helped"); }, Access::Hidden)
          .classMethod("useHelper", [](Frame& f) { f.ret(send(f.receiver(), "helper")); })
          .build();
  // classObject answers the same object on every call. Its class is the metaclass, whose name is
  // the class name upper-cased plus " CLASS".
  Item cls = classObject(h);
  ASSERT_TRUE(cls.isObject());
  EXPECT_TRUE(cls.sameRef(classObject(h)));  // one class object for the run
  EXPECT_EQ(cls.classHandle(), metaclassOf(h));
  EXPECT_EQ(className(metaclassOf(h)), "SIDETEST CLASS");
  EXPECT_EQ(send(cls, "classname").str(), "SIDETEST CLASS");
  // The class object holds only the class variables: one slot here, for "made".
  EXPECT_EQ(cls.length(), 1u);

  // bump answers the class object itself. Two bumps starting from NIL leave "made" at 2.
  EXPECT_TRUE(send(cls, "bump").sameRef(cls));
  send(cls, "BUMP");
  EXPECT_EQ(send(cls, "made").asInt(), 2);
  Item v[] = {Item::integer(10)};
  send(cls, "_made", Args(v, 1));
  EXPECT_EQ(cls.get(1).asInt(), 10);

  // A hidden class method serves the class side's own methods only.
  EXPECT_EQ(send(cls, "useHelper").str(), "helped");
  auto caught = catchError([&] { send(cls, "helper"); });
  EXPECT_TRUE(caught.raised);
  EXPECT_EQ(caught.spec.subCode, kSubCodeNoMethod);

  // NEW makes an instance and sends it INIT with new's arguments; the reply is the instance.
  Item obj = sendArgs(cls, "new", {Item::text("a"), Item::integer(2)});
  ASSERT_TRUE(obj.isObject());
  EXPECT_EQ(obj.classHandle(), h);
  EXPECT_EQ(obj.get(1).str(), "a");
  EXPECT_EQ(obj.get(2).asInt(), 2);
  Item viaApi = newObject(h, Args(v, 1));
  EXPECT_EQ(viaApi.get(1).asInt(), 10);
  // Instances do not answer class methods, nor the class object instance methods.
  EXPECT_FALSE(understands(h, "bump"));
  EXPECT_FALSE(understands(metaclassOf(h), "init"));
  // Handle 0 and a metaclass have no class object; both give NIL.
  EXPECT_TRUE(classObject(0).isNil());
  EXPECT_TRUE(classObject(metaclassOf(h)).isNil());
}

TEST(ClassKitClassSide, SubclassClassSideInheritsAndMakesSubclassInstances) {
  ClassHandle base = ClassBuilder("SideBase")
                         .var("x")
                         .classVar("shared")
                         .classMethod("kind", [](Frame& f) { f.retText("base kind"); })
                         .build();
  ClassHandle sub = ClassBuilder("SideSub", base).var("y").classVar("own").build();
  Item subCls = classObject(sub);
  EXPECT_EQ(send(subCls, "kind").str(), "base kind");
  // The subclass's class object holds the base's "shared" first, then its own "own".
  EXPECT_EQ(subCls.length(), 2u);  // the superclass's class variables first
  Item obj = send(subCls, "new");  // no INIT: every variable NIL
  EXPECT_EQ(obj.classHandle(), sub);
  EXPECT_EQ(obj.length(), 2u);
  EXPECT_TRUE(obj.get(1).isNil());
  // Each class object holds its own values.
  Item v[] = {Item::integer(1)};
  send(subCls, "_shared", Args(v, 1));
  // Assigning "shared" through the subclass's class object leaves the base class object's own slot
  // NIL.
  EXPECT_TRUE(classObject(base).get(1).isNil());
}

// ---- natives bound to messages and the registry ----------------------------------------------

// Answers the receiver, writes 99 into a by-reference parameter 1 and records what it saw.
struct NativeSeen {
  Item receiver;
  // The -1 defaults show that the native has not run yet.
  int count = -1;
  int kind1 = -1;
};
NativeSeen g_seen;

void twtest01(Frame& f) {
  g_seen.receiver = f.receiver();
  g_seen.count = f.count();
  g_seen.kind1 = f.kind(1);
  // store writes back only when argument 1 was passed by reference; the later by-value send leaves
  // its argument at 1.
  f.store(1, Item::integer(99));
  f.ret(f.receiver());
}
TW_NATIVE("_TWTEST01", twtest01);

void twtestnat1(Frame& f) {
  f.store(2, Item::text("written"));
  f.retInt(f.i32(1) + 1);
}
TW_NATIVE("TWTESTNAT1", twtestnat1);

void twlate01(Frame& f) { f.retText("late"); }

TEST(ClassKitNatives, BoundNativeGetsReceiverAsParameterZero) {
  // The native is named here in lower case and still binds to the one registered as "_TWTEST01".
  ClassHandle h = ClassBuilder("NativeBound").var("v").native("bump", "_twtest01").build();
  Item obj = instantiate(h);
  Item args[] = {Item::integer(1)};
  // With 0x1 given, parameter 1 is passed by reference, as the by-reference kind and the 99
  // written back show. The receiver comes in as parameter zero, so the count is 1.
  Item reply = send(obj, "BUMP", Args(args, 1), 0x1);
  EXPECT_TRUE(reply.sameRef(obj));
  EXPECT_TRUE(g_seen.receiver.sameRef(obj));
  EXPECT_EQ(g_seen.count, 1);
  EXPECT_EQ(g_seen.kind1, host::kKindNumeric + host::kKindByRef);
  EXPECT_EQ(args[0].asInt(), 99);  // written back through the reference

  Item byValue[] = {Item::integer(1)};
  // Without the flag, parameter 1 is by value: the kind has no by-reference part and nothing is
  // written back.
  send(obj, "bump", Args(byValue, 1));
  EXPECT_EQ(g_seen.kind1, host::kKindNumeric);
  EXPECT_EQ(byValue[0].asInt(), 1);
}

TEST(ClassKitNatives, NativeRegisteredAfterBuildResolvesOnFirstSend) {
  ClassHandle h = ClassBuilder("NativeLate").native("late", "_TWLATE01").build();
  Item obj = instantiate(h);
  // The native is not registered yet, so the first send raises the no-function error naming it.
  auto caught = catchError([&] { send(obj, "late"); });
  ASSERT_TRUE(caught.raised);
  EXPECT_EQ(caught.spec.genCode, host::error::kGenNoFunc);
  EXPECT_EQ(caught.spec.subCode, host::kSubCodeNoFunction);
  EXPECT_EQ(caught.spec.operation, "_TWLATE01");
  // Once it is registered under a lower-case name, the next send finds it, so the failed lookup
  // was not kept.
  host::registerNative("_twlate01", twlate01);
  EXPECT_EQ(send(obj, "late").str(), "late");
}

TEST(ClassKitNatives, RegistryMatchesAnyCaseOnTenCharacters) {
  EXPECT_EQ(host::findNative("twtestnat1"), &twtestnat1);
  EXPECT_EQ(host::findNative("TwTestNat1EXTRA"), &twtestnat1);
  // The nine-character prefix does not match the ten-character registered name.
  EXPECT_EQ(host::findNative("TWTESTNAT"), nullptr);
  Item args[] = {Item::integer(41), Item()};
  // "twtestnat1xyz" cuts to the registered name. 0x2 passes argument 2 by reference, so 41+1 = 42
  // comes back and "written" reaches args[1].
  Item r = host::callNative("twtestnat1xyz", Args(args, 2), 0x2);
  EXPECT_EQ(r.asInt(), 42);
  EXPECT_EQ(args[1].str(), "written");
  Item again[] = {Item::integer(1), Item()};
  host::callNative("TWTESTNAT1", Args(again, 2));  // not by reference: nothing written
  EXPECT_TRUE(again[1].isNil());

  // An unknown function raises the no-function error in BASE with subcode 1001, naming the
  // function.
  auto caught = catchError([] { host::callNative("NOSUCHFUNC"); });
  ASSERT_TRUE(caught.raised);
  EXPECT_EQ(caught.spec.genCode, host::error::kGenNoFunc);
  EXPECT_EQ(caught.spec.subSystem, "BASE");
  EXPECT_EQ(caught.spec.subCode, 1001);
  EXPECT_EQ(caught.spec.operation, "NOSUCHFUNC");
}

}  // namespace
